// A small HTTP server on 127.0.0.1 for tests: it listens on a free port, records the raw
// bytes of every request and answers each one with a scripted response, then closes the
// connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talmeric::testing {

// A socket: a descriptor here, a SOCKET on Windows; -1 for none.
using socket_handle = std::intptr_t;

class loopback_server {
 public:
  // Gets the raw request bytes; returns the raw response bytes. An empty response closes
  // the connection without sending anything.
  using responder = std::function<std::string(const std::string& request)>;

  // Answers every request with the same raw response.
  explicit loopback_server(std::string response);
  explicit loopback_server(responder respond);
  ~loopback_server();

  loopback_server(const loopback_server&) = delete;
  loopback_server& operator=(const loopback_server&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string host() const;
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(const std::string& path = "/") const;

  // While held, requests are read and recorded but not answered.
  void hold_responses();
  void release_responses();

  // The raw bytes of every complete request received so far, in arrival order.
  std::vector<std::string> requests() const;
  // True when at least count requests arrived within the time.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds within = std::chrono::seconds(10));
  // True when at least count responses were sent and their connections closed in time.
  bool wait_for_served(std::size_t count,
                       std::chrono::milliseconds within = std::chrono::seconds(10));

 private:
  void accept_loop();
  void serve(socket_handle connection);

  responder respond_;
  socket_handle listener_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool held_ = false;
  std::vector<std::string> requests_;
  std::size_t served_ = 0;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Response text "HTTP/1.1 <status>\r\n" + headers + "Content-Length" + body, with
// "Connection: close". headers are complete lines, each ending in "\r\n".
std::string http_response(const std::string& body, const std::string& headers = "",
                          const std::string& status = "200 OK");

// A loopback port nothing listens on: connecting to it is refused at once.
std::uint16_t refused_loopback_port();

}  // namespace talmeric::testing
