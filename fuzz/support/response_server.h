// A server on 127.0.0.1 for the harnesses that fuzz what comes back over HTTP: each
// connection it accepts gets its request read, then the next of the responses it was
// given, byte for byte, and is closed. Past the last response a connection is closed
// unanswered. One thread, one connection at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talmeric::fuzz {

class response_server {
 public:
  response_server();
  ~response_server();

  response_server(const response_server&) = delete;
  response_server& operator=(const response_server&) = delete;

  std::uint16_t port() const { return port_; }

  // The responses of the connections that come from now on, in order.
  void serve(std::vector<std::string> responses);

 private:
  void accept_loop();

  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::string> responses_;
  std::size_t next_ = 0;
  std::thread thread_;
};

}  // namespace talmeric::fuzz
