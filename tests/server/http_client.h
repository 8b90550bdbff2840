// A small blocking HTTP/1.1 client for the service tests (Boost.Beast), with a bounded
// wait on every read and write and a choice of loopback source address.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace talmeric::service::testing {

using header_list = std::vector<std::pair<std::string, std::string>>;

struct http_answer {
  int status = 0;  // 0: no answer came
  header_list headers;
  std::string body;

  std::string get_header_value(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// One connection, kept alive between requests and opened again when the service has
// closed it.
class http_client {
 public:
  explicit http_client(int port, std::string source_address = "127.0.0.1",
                       std::chrono::milliseconds wait = std::chrono::seconds(10));
  ~http_client();
  http_client(const http_client&) = delete;
  http_client& operator=(const http_client&) = delete;

  // A body, when given, goes with its Content-Length.
  http_answer request(const std::string& method, const std::string& target,
                      const header_list& headers = {}, const std::string& body = {});
  http_answer get(const std::string& target, const header_list& headers = {}) {
    return request("GET", target, headers);
  }

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// One request over a fresh connection.
http_answer http_get(int port, const std::string& target, const header_list& headers = {},
                     const std::string& source_address = "127.0.0.1");

}  // namespace talmeric::service::testing
