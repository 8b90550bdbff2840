/*
 * Runs a small HTTP server on real threads: one accepts connections and gives each a thread of its
 * own, which reads one request, records it, waits while responses are held, sends what the
 * responder returns and closes. The recorded requests, the served count, the thread list and the
 * held and stopping flags are shared under one mutex, and one condition variable announces their
 * changes. The port is bound before the constructor returns, so a test can connect at once. Waits
 * on sockets are cut into short polls so that destruction is noticed soon.
 */
#include "tests/support/loopback_server.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace talmeric::testing {

namespace {

// The few socket calls that differ between the systems.
#if defined(_WIN32)
using socket_length = int;
constexpr int SEND_FLAGS = 0;
constexpr int SHUT_BOTH = SD_BOTH;

socket_handle open_stream_socket() {
  // Winsock has to be started before the first socket is made. The static does it once for the
  // process, also when threads arrive together, and remembers a failure for later calls.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return made == INVALID_SOCKET ? -1 : static_cast<socket_handle>(made);
}

void close_socket(socket_handle handle) {
  closesocket(static_cast<SOCKET>(handle));
}

bool readable_within(socket_handle handle, int milliseconds) {
  WSAPOLLFD entry{static_cast<SOCKET>(handle), POLLRDNORM, 0};
  return WSAPoll(&entry, 1, milliseconds) > 0;
}

socket_handle accept_connection(socket_handle listener) {
  const SOCKET made = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return made == INVALID_SOCKET ? -1 : static_cast<socket_handle>(made);
}
#else
using socket_length = socklen_t;
// Sending to a peer that has already closed then returns an error instead of raising SIGPIPE,
// which would end the test program.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
constexpr int SHUT_BOTH = SHUT_RDWR;

socket_handle open_stream_socket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void close_socket(socket_handle handle) {
  close(static_cast<int>(handle));
}

// A hang-up or socket error also counts as readable, so the recv that follows gets to report it. A
// timeout and a failed poll both give false.
bool readable_within(socket_handle handle, int milliseconds) {
  pollfd entry{static_cast<int>(handle), POLLIN, 0};
  return poll(&entry, 1, milliseconds) > 0;
}

socket_handle accept_connection(socket_handle listener) {
  return accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}
#endif

// How long a loop may sleep before it looks at the stopping flag again, and so roughly the delay
// an idle server adds to its destruction.
constexpr int poll_slice_ms = 20;
constexpr auto request_read_limit = std::chrono::seconds(10);

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// After a bind to port 0 the system has picked the port, and getsockname is how to learn it. Gives
// 0 on failure.
std::uint16_t bound_port(socket_handle socket_fd) {
  sockaddr_in address{};
  socket_length size = sizeof address;
  if (getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// Length of the request's body from its Content-Length header (0 when absent).
std::size_t declared_body_length(const std::string& head) {
  std::string lower;
  lower.reserve(head.size());
  // Changes ASCII letters one for one, so a position found in the lowered copy is valid in head as
  // well.
  for (char c : head) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  // The leading line break ties the match to the start of a header line, so a longer name that
  // ends in content-length does not match.
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // 17 is the length of the searched text, line break and colon included. strtoul skips the blank
  // after the colon and stops at the line's end.
  return static_cast<std::size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
}

// Reads one request: the head up to the empty line, then its declared body. Gives up
// (keeping what arrived) when the peer closes, stays silent too long or the server stops.
std::string read_request(socket_handle connection, const std::function<bool()>& stopping) {
  std::string request;
  // One limit for the whole request: arriving bytes do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + request_read_limit;
  // npos means that the end of the head has not been seen, so the total size is still unknown.
  std::size_t wanted = std::string::npos;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline && !stopping()) {
    if (wanted != std::string::npos && request.size() >= wanted) break;
    if (!readable_within(connection, poll_slice_ms)) continue;
    const auto got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    if (wanted == std::string::npos) {
      const std::size_t head_end = request.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // The + 2 keeps the last header's line break, the + 4 counts the whole empty-line marker.
        // For "GET / HTTP/1.1" with "Content-Length: 5", head_end is 33, so 33 + 4 + 5 = 42 bytes
        // are wanted.
        wanted = head_end + 4 + declared_body_length(request.substr(0, head_end + 2));
      }
    }
  }
  return request;
}

// send may take only part of the bytes, hence the loop. On an error the rest is dropped and the
// caller is not told.
void send_all(socket_handle connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n =
        send(connection, bytes.data() + sent, static_cast<int>(bytes.size() - sent), SEND_FLAGS);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

loopback_server::loopback_server(std::string response)
    : loopback_server(
          responder([response = std::move(response)](const std::string&) { return response; })) {}

loopback_server::loopback_server(responder respond) : respond_(std::move(respond)) {
  listener_ = open_stream_socket();
  if (listener_ < 0) throw std::runtime_error("loopback_server: socket");
#if !defined(_WIN32)
  // On Windows the same option would let another socket take the port.
  const int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  sockaddr_in address = loopback_address(0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0) {
    // The destructor does not run when a constructor throws, so the listener is closed here.
    close_socket(listener_);
    throw std::runtime_error("loopback_server: bind/listen");
  }
  port_ = bound_port(listener_);
  // Started last, because the thread uses listener_ straight away.
  acceptor_ = std::thread([this] { accept_loop(); });
}

loopback_server::~loopback_server() {
  {
    // Set under the mutex, so a thread between testing its wait condition and falling asleep
    // cannot miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The acceptor goes first: it alone adds to connections_, so after this join the list can be
  // walked without the lock. Holding the mutex here would deadlock, since the joined threads take
  // it too.
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close_socket(listener_);
}

std::string loopback_server::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string loopback_server::url(const std::string& path) const {
  return "http://" + host() + path;
}

void loopback_server::hold_responses() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void loopback_server::release_responses() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

std::vector<std::string> loopback_server::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool loopback_server::wait_for_requests(std::size_t count, std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  // Counts from the server's start, not from this call, so it returns at once when enough requests
  // are already recorded.
  return changed_.wait_for(lock, within, [&] { return requests_.size() >= count; });
}

bool loopback_server::wait_for_served(std::size_t count, std::chrono::milliseconds within) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, within, [&] { return served_ >= count; });
}

void loopback_server::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // Polled without the mutex, so connection threads can go on. Accepting only after this keeps
    // accept from blocking past a stop.
    if (!readable_within(listener_, poll_slice_ms)) continue;
    const socket_handle connection = accept_connection(listener_);
    if (connection < 0) continue;
    std::lock_guard lock(mutex_);
    // Finished threads stay in the list until the destructor joins them.
    connections_.emplace_back([this, connection] { serve(connection); });
  }
}

void loopback_server::serve(socket_handle connection) {
  const std::string request = read_request(connection, [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  });
  bool answer = false;
  {
    std::unique_lock lock(mutex_);
    // Whatever was read is recorded, even when reading ended early. Notifying before the wait lets
    // wait_for_requests return while the answer is still held.
    requests_.push_back(request);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_ || stopping_; });
    // Stopping also ends a hold, and the connection then closes without an answer.
    answer = !stopping_;
  }
  if (answer) {
    // Called without the mutex, so the responder may use the server's own methods. Connections
    // served at the same time can call it concurrently.
    const std::string response = respond_(request);
    send_all(connection, response);
  }
  shutdown(connection, SHUT_BOTH);
  close_socket(connection);
  {
    // Counted after the close, so a test woken by wait_for_served knows that the server's end of
    // the connection is gone.
    std::lock_guard lock(mutex_);
    ++served_;
  }
  changed_.notify_all();
}

std::string http_response(const std::string& body, const std::string& headers,
                          const std::string& status) {
  // For the body "ok" and the defaults this gives "HTTP/1.1 200 OK", "Content-Length: 2" and
  // "Connection: close", an empty line, then "ok".
  return "HTTP/1.1 " + status + "\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::uint16_t refused_loopback_port() {
  const socket_handle probe = open_stream_socket();
  if (probe < 0) return 0;
  sockaddr_in address = loopback_address(0);
  std::uint16_t port = 0;
  // Bound but not put into listening state, just to have the system choose a free port. The result
  // is 0 when that fails.
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    port = bound_port(probe);
  }
  close_socket(probe);
  return port;
}

}  // namespace talmeric::testing
