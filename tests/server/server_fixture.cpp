/*
 * Runs the service inside the test process and talks to it over loopback sockets. The fixture
 * opens a count store in a temporary folder, starts the service on free ports in a thread of its
 * own, and stops and joins it at the end. The service reads its day and clock from fixture members
 * that tests change while it runs, so these are guarded by a mutex or atomic. The socket helpers
 * send bytes exactly as given, so broken or partial requests can be tried, and they stop reading
 * at a deadline.
 */
#include "tests/server/server_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace talmeric::service::testing {

temp_folder::temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talmeric-server-XXXXXX");
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards. ASSERT cannot be
  // used in a constructor, as it returns from the function, so the failure is only recorded.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

temp_folder::~temp_folder() {
  // With an error_code remove_all reports a failure there instead of throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// True once answer holds a whole response head and the body its Content-Length announces.
bool is_complete(const std::string& answer) {
  const auto head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  std::string head = answer.substr(0, head_end);
  // Header names may come in any case. The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t length = 0;
  // The leading line break makes the name match as a whole, so "X-Content-Length:" is not taken
  // for it. The searched text is 17 characters long, hence the offset; strtoul skips the space
  // after it. Without the field the length stays 0 and the answer ends with its head.
  if (const auto field = head.find("\r\ncontent-length:"); field != std::string::npos) {
    length = std::strtoul(head.c_str() + field + 17, nullptr, 10);
  }
  // The 4 is the blank line: a head ending at 100 with a length of 3 is complete at 107 bytes. An
  // answer to HEAD may announce a body that does not follow, and then reading ends only at the
  // close or the deadline.
  return answer.size() >= head_end + 4 + length;
}

}  // namespace

// Failure to connect gives an empty string, which status_of turns into 0, just like silence from
// the service.
std::string raw_exchange(int port, const std::string& request, std::chrono::milliseconds wait) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      // send may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL turns a
      // closed peer into an error instead of a SIGPIPE that would end the test program.
      const ssize_t n = send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;  // the service may hang up early on a request it refuses
      sent += static_cast<std::size_t>(n);
    }
    // No half-close: the service takes a peer that has shut its sending side for gone.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (!is_complete(answer) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{sock, POLLIN, 0};
      // Waiting in steps of 100 ms lets the loop look at the deadline again, so wait is overrun by
      // about one step at most.
      if (poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(sock);
  return answer;
}

int status_of(const std::string& answer) {
  // "HTTP/1.1 400 Bad Request"
  if (answer.size() < 12 || answer.compare(0, 5, "HTTP/") != 0) return 0;
  // "HTTP/1.1 " is nine characters long; atoi reads the digits from there and stops at the next
  // space.
  return std::atoi(answer.c_str() + 9);
}

std::vector<std::string> stored_ids(const std::string& path) {
  std::vector<std::string> ids;
  sqlite3* db = nullptr;
  // Opened read-only, so a missing file is not created and yields an empty list.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    // UNION drops repeated rows, so an id found in both tables is listed once.
    const char* sql = "SELECT id FROM total_uses UNION SELECT id FROM daily_uses ORDER BY id";
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK) {
      while (sqlite3_step(query) == SQLITE_ROW) {
        ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
      }
    }
    sqlite3_finalize(query);
  }
  // SQLite hands out a handle even when opening fails, so it is closed on either path.
  sqlite3_close(db);
  return ids;
}

raw_connection::raw_connection(int port, const std::string& source_address) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, source_address.c_str(), &source.sin_addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

raw_connection::~raw_connection() {
  if (fd_ >= 0) close(fd_);
}

bool raw_connection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The :: is needed because the member send hides the system call.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// False means either that nothing came in time or that the connection is over; closed_ tells them
// apart. A receive error counts as closed too.
bool raw_connection::read_some(std::chrono::milliseconds wait) {
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buffer[4096];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string raw_connection::read_until_closed(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    read_some(std::chrono::milliseconds(50));
  }
  return received_;
}

bool raw_connection::read_until(const std::string& text, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // received_ keeps everything since the connection was opened, so text that came with an earlier
  // read is found at once without waiting.
  while (received_.find(text) == std::string::npos && !closed_ &&
         std::chrono::steady_clock::now() < deadline) {
    read_some(std::chrono::milliseconds(50));
  }
  return received_.find(text) != std::string::npos;
}

void service_fixture::SetUp() {
  signal(SIGPIPE, SIG_IGN);
  std::string error;
  store_ = sqlite_count_store::open(folder_.path() + "/counts.sqlite3", error);
  ASSERT_TRUE(store_) << error;
  // The service calls these hooks from its own threads while the test changes or reads the same
  // members, hence the locks.
  hooks_.today = [this] {
    std::lock_guard lock(day_mutex_);
    return day_;
  };
  // The ids the service counts; a request for another id is answered 404.
  hooks_.counter_ids = {"35001", "other", "1"};
  hooks_.limits.threads = 2;
  hooks_.log = [this](const std::string& line) {
    std::lock_guard lock(log_mutex_);
    log_.push_back(line);
  };
  if (start_in_set_up_) start();
}

// Can be called again after TearDown() with changed hooks. The presence tracker is then new and
// empty, while store_ stays open and keeps its counts.
void service_fixture::start() {
  presence_ = std::make_unique<presence_tracker>(
      [this] { return steady_time{} + std::chrono::milliseconds(clock_ms_.load()); });
  service_ = std::make_unique<http_service>(
      store_override_ != nullptr ? *store_override_ : *store_,
      presence_override_ != nullptr ? *presence_override_ : *presence_, hooks_);
  // Port 0 lets the system choose a free one, so test programs can run side by side. Binding comes
  // before the thread starts, so port_ is known by the time a test sends anything.
  port_ = service_->bind("127.0.0.1", 0);
  ASSERT_GT(port_, 0);
  if (with_admin_) {
    admin_port_ = service_->bind_admin("127.0.0.1", 0);
    ASSERT_GT(admin_port_, 0);
  }
  serving_ = std::thread([this] { service_->run(); });
  // Waits up to 500 times 10 ms, five seconds, for the thread to reach its serving loop.
  for (int i = 0; i < 500 && !service_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(service_->is_running());
}

void service_fixture::TearDown() {
  // The order matters: stop() lets run() return, join() waits for that, and only then may the
  // service be destroyed. The checks make a second call harmless, for a test that has already
  // taken the service down.
  if (service_) service_->stop();
  if (serving_.joinable()) serving_.join();
  service_.reset();
}

void service_fixture::set_day(const std::string& day) {
  std::lock_guard lock(day_mutex_);
  day_ = day;
}

http_answer service_fixture::get(const std::string& path, const header_list& headers,
                                 const std::string& source_address) const {
  http_answer answer = http_get(port_, path, headers, source_address);
  if (answer.status == 0) ADD_FAILURE() << "no answer to GET " << path;
  return answer;
}

}  // namespace talmeric::service::testing
