/*
 * Plays prepared responses to clients on the loopback interface. A background thread takes one
 * connection at a time, reads its request without judging it, sends the next response in the list
 * and closes. The list, its index and the stop flag are shared with the callers' threads under one
 * mutex, which is not held during socket work. Small helpers with the same signatures for Winsock
 * and POSIX keep the rest free of platform differences.
 */
#include "fuzz/support/response_server.h"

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

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace talmeric::fuzz {

namespace {

#if defined(_WIN32)
using socket_length = int;
constexpr int SEND_FLAGS = 0;

std::intptr_t open_socket() {
  // Winsock must be started before the first socket call; the static runs this once per process
  // and remembers the outcome.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  const SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // INVALID_SOCKET becomes -1, so callers test for failure with "< 0" on both platforms.
  return made == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(made);
}
void close_socket(std::intptr_t s) {
  closesocket(static_cast<SOCKET>(s));
}
bool readable_within(std::intptr_t s, int ms) {
  WSAPOLLFD entry{static_cast<SOCKET>(s), POLLRDNORM, 0};
  return WSAPoll(&entry, 1, ms) > 0;
}
std::intptr_t accept_one(std::intptr_t listener) {
  const SOCKET made = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  return made == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(made);
}
void end_sending(std::intptr_t s) {
  shutdown(static_cast<SOCKET>(s), SD_SEND);
}
#else
using socket_length = socklen_t;
// Without this flag, sending to a peer that has already closed would raise SIGPIPE and, by
// default, end the process.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;

std::intptr_t open_socket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
void close_socket(std::intptr_t s) {
  close(static_cast<int>(s));
}
bool readable_within(std::intptr_t s, int ms) {
  pollfd entry{static_cast<int>(s), POLLIN, 0};
  // An error or hang-up also counts as readable; the accept or recv that follows then reports it.
  return poll(&entry, 1, ms) > 0;
}
std::intptr_t accept_one(std::intptr_t listener) {
  return accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
}
void end_sending(std::intptr_t s) {
  shutdown(static_cast<int>(s), SHUT_WR);
}
#endif

// Reads a request head and the body its Content-Length announces; gives up when the
// peer is quiet for a moment (a TLS greeting, a request cut short).
void read_request(std::intptr_t connection) {
  std::string request;
  // npos stands for "end of the head not found yet"; afterwards this is the full request size in
  // bytes.
  std::size_t wanted = std::string::npos;
  char buffer[4096];
  while (wanted == std::string::npos || request.size() < wanted) {
    if (!readable_within(connection, 200)) return;
    const auto got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
    if (wanted != std::string::npos) continue;
    const std::size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    std::size_t length = 0;
    std::string lower = request.substr(0, end + 2);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    // The leading line break makes the name match only at the start of a header line. It is 17
    // characters with the colon, hence the offset below; strtoul skips blanks and gives 0 when no
    // digits follow.
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at != std::string::npos) length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
    // With the blank line found at 60 and a length of 41, reading stops at 60 + 4 + 41 = 105
    // bytes.
    wanted = end + 4 + length;
  }
}

void send_all(std::intptr_t connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from what was accepted.
    const auto n =
        send(connection, bytes.data() + sent, static_cast<int>(bytes.size() - sent), SEND_FLAGS);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

response_server::response_server() {
  listener_ = open_socket();
  if (listener_ < 0) throw std::runtime_error("response_server: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socket_length size = sizeof address;
  // The port was left at zero, so the system picks a free one and getsockname reads it back.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed here.
    close_socket(listener_);
    throw std::runtime_error("response_server: bind/listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listening socket at once.
  thread_ = std::thread([this] { accept_loop(); });
}

response_server::~response_server() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The thread must have ended before the socket it polls is closed.
  thread_.join();
  close_socket(listener_);
}

void response_server::serve(std::vector<std::string> responses) {
  std::lock_guard lock(mutex_);
  responses_ = std::move(responses);
  // The index goes back to zero under the same lock as the new list, so the thread never pairs an
  // old index with it.
  next_ = 0;
}

void response_server::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // The short wait lets the loop look at the stop flag about every 50 ms while no client
    // connects.
    if (!readable_within(listener_, 50)) continue;
    const std::intptr_t connection = accept_one(listener_);
    if (connection < 0) continue;
    read_request(connection);
    std::string response;
    {
      std::lock_guard lock(mutex_);
      // Once the list is used up the response stays empty, and the peer sees the connection end
      // without a byte.
      if (next_ < responses_.size()) response = responses_[next_++];
    }
    send_all(connection, response);
    end_sending(connection);
    // What the peer still sends is read off, so that closing does not reset the
    // connection before the peer has read the response.
    char drain[1024];
    while (readable_within(connection, 20) && recv(connection, drain, sizeof drain, 0) > 0) {
    }
    close_socket(connection);
  }
}

}  // namespace talmeric::fuzz
