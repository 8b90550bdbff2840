/*
 * Runs real PostgreSQL, Redis, nginx and service processes on loopback ports for tests, and talks
 * to them through psql, redis-cli and a small HTTP client. The starts share one path: pick a port,
 * build an argument list, let child_process spawn it under setpriv, then poll until the server
 * answers or its process has ended, with up to three attempts. child_process owns the pid and
 * reaps the server, while capture runs short commands to their end. PostgreSQL and Redis reuse
 * their folder on start_again and try their old port first.
 */
#include "tests/support/cluster_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace talmeric::testing {

namespace {

// Holds for one attempt, so three attempts that all hang take about 180 seconds plus the time to
// stop them.
constexpr auto START_BOUND = std::chrono::seconds(60);

bool root() {
  return geteuid() == 0;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void give_to_nobody(const std::string& path) {
  if (!root()) return;
  if (const passwd* nobody = getpwnam("nobody")) {
    if (chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
  }
}

// Runs argv to its end with its output captured; the output, or empty when it failed.
std::optional<std::string> capture(const std::vector<std::string>& argv) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes on descriptor
  // 1 does not carry the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading: while it is open, read never reports the
  // end and the loop below would hang.
  close(out[1]);
  std::string output;
  if (error == 0) {
    char buffer[4096];
    // Reading comes before waitpid because a child with more output than the pipe holds would
    // block and never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  }
  close(out[0]);
  if (error != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

// argv run through setpriv: as nobody when asked and running as root, and ended with the
// given signal when this test program ends, however it ends.
std::vector<std::string> wrapped(const std::vector<std::string>& argv, bool nobody,
                                 int end_signal) {
  const char* name = end_signal == SIGINT ? "INT" : end_signal == SIGKILL ? "KILL" : "TERM";
  std::vector<std::string> full = {"setpriv", "--pdeathsig", name};
  // When there is no user called nobody, the lookup gives null and the command keeps the current
  // user.
  const passwd* user = nobody && root() ? getpwnam("nobody") : nullptr;
  if (user != nullptr) {
    full.insert(full.end(), {"--reuid=" + std::to_string(user->pw_uid),
                             "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
  }
  // Ends setpriv's own options, so that options in argv such as --port reach the command instead.
  full.push_back("--");
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

// tools/throwaway-server run KIND FOLDER: it prepares FOLDER on first use and then
// becomes the server (as nobody when running as root), which gets end_signal when this
// test program ends.
std::vector<std::string> throwaway_server(const std::string& kind, const std::string& folder,
                                          std::uint16_t port, int end_signal) {
  return {TALMERIC_THROWAWAY_SERVER,
          "run",
          kind,
          folder,
          "--port",
          std::to_string(port),
          "--end-with",
          end_signal == SIGINT ? "INT" : "TERM"};
}

}  // namespace

child_process::~child_process() {
  if (pid_ > 0) stop(stop_signal_);
}

// The pid kept here is setpriv's, and stays valid because setpriv replaces itself with the
// command. True therefore means only that setpriv was spawned; a command that cannot run shows up
// as a process that soon ends, which is why callers also poll running(). Stop an earlier child
// first, as its pid is overwritten. The log is appended to, so it keeps the output of earlier
// attempts.
bool child_process::start(const std::vector<std::string>& argv, const std::string& log_file,
                          bool nobody) {
  const std::vector<std::string> full = wrapped(argv, nobody, stop_signal_);
  std::vector<char*> args;
  for (const std::string& arg : full) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp leaves the pid unspecified when it fails, and a stray value here could later be
  // signalled.
  if (error != 0) pid_ = -1;
  return pid_ > 0;
}

// Also reaps the child: waitpid with WNOHANG gives 0 while it runs and its pid once it has ended.
// The pid is then forgotten, because the system may give the number to another process that stop()
// must not signal.
bool child_process::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

// True when the child ended by itself or from the given signal in time, or when there was none;
// false when it took SIGKILL. Either way it has been reaped on return, by running() inside the
// wait or by the blocking waitpid after the kill.
bool child_process::stop(int signal, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return true;
  kill(pid_, signal);
  const bool ended = eventually([this] { return !running(); }, timeout);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return ended;
}

http_answer http_get(std::uint16_t port, const std::string& target, const std::string& cookie,
                     const std::string& extra_headers, std::chrono::milliseconds timeout) {
  http_answer answer;
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return answer;
  timeval limit{};
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 and 500000. The limit holds
  // for each socket call, not for the whole exchange, and zero would mean no limit.
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address = loopback(port);
  std::string raw;
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Connection: close makes the server end the connection after its answer, which is what ends
    // the receive loop below.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    // The last line break closes the header block, so extra_headers must be empty or whole lines
    // that each end in \r\n.
    request += extra_headers + "\r\n";
    // Without MSG_NOSIGNAL, a server that closes early would end the test program with SIGPIPE.
    if (send(sock, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[8192];
      for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, n);
    }
  }
  close(sock);
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (raw.compare(0, 5, "HTTP/") != 0 || raw.size() < 12 || head_end == std::string::npos) {
    return answer;
  }
  const std::string head = raw.substr(0, head_end);
  answer.body = raw.substr(head_end + 4);
  // Only a whole body counts as an answer.
  static const std::regex length(R"(\r\ncontent-length: *(\d+))", std::regex::icase);
  std::smatch match;
  // A reply cut short, say 60 bytes read of a stated 100, gives a blank answer. With no
  // Content-Length header the body is taken as read.
  if (std::regex_search(head, match, length) && std::stoull(match[1].str()) != answer.body.size()) {
    return http_answer{};
  }
  // Skips the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200; the size check above
  // ensures that three more characters follow.
  answer.status = std::atoi(raw.c_str() + 9);
  static const std::regex set_cookie(R"(\r\nset-cookie: *([^;\r]*))", std::regex::icase);
  // Takes the first cookie without its attributes: "a=7; Path=/" gives "a=7".
  if (std::regex_search(head, match, set_cookie)) answer.set_cookie = match[1].str();
  return answer;
}

std::string server_folder(const temporary_folder& folder, const std::string& name) {
  if (folder.path().empty()) return {};
  // Others need to pass through the outer folder to reach the inner one when the server runs as
  // nobody; the inner one is closed to all but its owner.
  chmod(folder.path().c_str(), 0755);
  const std::string path = folder.file(name);
  std::filesystem::create_directories(path);
  give_to_nobody(path);
  chmod(path.c_str(), 0700);
  return path;
}

std::string postgres_server::binaries() {
  return "/usr/lib/postgresql/15/bin";
}

bool postgres_server::available() {
  return access((binaries() + "/initdb").c_str(), X_OK) == 0 &&
         access((binaries() + "/postgres").c_str(), X_OK) == 0 &&
         access((binaries() + "/psql").c_str(), X_OK) == 0;
}

bool postgres_server::start() {
  if (folder_.path().empty()) return false;
  data_ = folder_.file("postgres");
  return launch();
}

bool postgres_server::launch() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A restart first tries the old port, so URLs handed out earlier stay good; later attempts
    // take a new one in case the port is in use.
    if (port_ == 0 || attempt > 0) port_ = unused_port();
    process_.set_stop_signal(SIGINT);  // fast shutdown
    // The first start makes the cluster (initdb) in data_; later ones reuse it.
    if (!process_.start(throwaway_server("postgres", data_, port_, SIGINT),
                        folder_.file("postgres.log"))) {
      return false;
    }
    // Polling also ends when the process dies, which saves waiting out the whole bound. The second
    // running() check then tells the two outcomes apart.
    if (eventually([&] { return !process_.running() || query("SELECT 1").has_value(); },
                   START_BOUND) &&
        process_.running()) {
      return true;
    }
    process_.stop(SIGINT);
  }
  return false;
}

bool postgres_server::stop() {
  return process_.stop(SIGINT);
}

bool postgres_server::start_again() {
  return launch();
}

std::string postgres_server::url(const std::string& database) const {
  return "postgresql://talmeric@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::optional<std::string> postgres_server::query(const std::string& sql,
                                                  const std::string& database) const {
  // -X skips the user's psqlrc and -Atq prints bare rows, so SELECT 1 gives "1\n". A statement
  // without rows gives an empty string, which still counts as success; only a failed run gives
  // nullopt.
  return capture({binaries() + "/psql", "-X", "-Atq", "-v", "ON_ERROR_STOP=1", "-d", url(database),
                  "-c", sql});
}

bool redis_server::available() {
  return program_available("redis-server") && program_available("redis-cli");
}

bool redis_server::start() {
  if (folder_.path().empty()) return false;
  return launch();
}

bool redis_server::launch() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (port_ == 0 || attempt > 0) port_ = unused_port();
    if (!process_.start(throwaway_server("redis", folder_.file("redis"), port_, SIGTERM),
                        folder_.file("redis.log"))) {
      return false;
    }
    if (eventually([&] { return !process_.running() || command({"PING"}).has_value(); },
                   START_BOUND) &&
        process_.running()) {
      return true;
    }
    process_.stop(SIGTERM);
  }
  return false;
}

bool redis_server::stop() {
  return process_.stop(SIGTERM);
}

bool redis_server::start_again() {
  return launch();
}

std::optional<std::string> redis_server::command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"redis-cli", "-h", "127.0.0.1", "-p", std::to_string(port_)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::optional<std::string> output = capture(argv);
  // redis-cli can exit with 0 although the server replied with an error, so the text is checked as
  // well. A PING answered by "PONG\n" passes.
  if (output &&
      (output->empty() || output->starts_with("ERR") || output->starts_with("Could not connect"))) {
    return std::nullopt;
  }
  return output;
}

bool service_instance::start(const std::string& binary, const std::vector<std::string>& args) {
  if (folder_.path().empty()) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt takes a new port, so after a restart the service is found at a different
    // address.
    port_ = unused_port();
    std::vector<std::string> argv = {binary, "--address", "127.0.0.1", "--port",
                                     std::to_string(port_)};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!process_.start(argv, folder_.file("service.log"))) return false;
    if (eventually([&] { return !process_.running() || http_get(port_, "/healthz").status == 200; },
                   START_BOUND) &&
        process_.running()) {
      return true;
    }
    process_.stop(SIGKILL);
  }
  return false;
}

bool service_instance::stop(int signal) {
  return process_.stop(signal);
}

bool nginx_front::available() {
  // /usr/sbin is often not on the PATH of ordinary users, hence the second look.
  return program_available("nginx") || access("/usr/sbin/nginx", X_OK) == 0;
}

bool nginx_front::start(const std::string& deploy_folder,
                        const std::vector<std::uint16_t>& instances) {
  if (folder_.path().empty()) return false;
  dir_ = folder_.file("nginx");
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = unused_port();
    std::vector<std::string> argv = throwaway_server("nginx", dir_, port_, SIGTERM);
    argv.insert(argv.end(), {"--deploy", deploy_folder});
    for (const std::uint16_t instance : instances) {
      argv.insert(argv.end(), {"--upstream", std::to_string(instance)});
    }
    if (!process_.start(argv, folder_.file("nginx.log"))) return false;
    // An accepted connection is enough here; no page is fetched, so the instances behind nginx
    // need not answer yet.
    if (eventually([&] { return !process_.running() || port_accepts(port_); }, START_BOUND) &&
        process_.running()) {
      return true;
    }
    process_.stop(SIGTERM);
  }
  return false;
}

// Reads the log in the folder set by start(); a file that cannot be opened gives an empty string.
std::string nginx_front::log() const {
  std::ifstream in(dir_ + "/error.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page must hold exactly two numbers followed by &nbsp;, returned in page order: "12&nbsp;"
// and then "345&nbsp;" give (12, 345), while one or three give nullopt.
std::optional<std::pair<long long, long long>> count_page_numbers(const std::string& body) {
  static const std::regex number(R"((\d+)&nbsp;)");
  std::vector<long long> numbers;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), number);
       it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stoll((*it)[1].str()));
  }
  if (numbers.size() != 2) return std::nullopt;
  return std::pair(numbers[0], numbers[1]);
}

// Finds the object anywhere in the body but accepts no spaces in it: {"online":4} gives 4.
std::optional<long long> online_json_number(const std::string& body) {
  static const std::regex json(R"(\{"online":(\d+)\})");
  std::smatch match;
  if (!std::regex_search(body, match, json)) return std::nullopt;
  return std::stoll(match[1].str());
}

}  // namespace talmeric::testing
