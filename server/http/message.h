// A request as the HTTP core hands it to a route, and the answer a route gives back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmeric::http {

using header_list = std::vector<std::pair<std::string, std::string>>;

// The value of the first parameter named name in a query ("a=1&b=2"), decoded as a form
// is (%XX, '+' for space); empty when absent or badly encoded. The one query decoder of
// the service.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

struct request {
  std::string method;  // as sent, e.g. "GET"; case matters
  std::string target;  // as sent, e.g. "/count/count.asp?id=1"
  std::string path;    // the target up to '?', not decoded
  std::string query;   // the target after '?', not decoded
  header_list headers;
  std::string body;          // empty unless the route takes a body
  std::string peer_address;  // the connected peer's IP address, e.g. "127.0.0.1" or "::1"
  unsigned short peer_port = 0;
  // The client the request is from: the peer, or the client a trusted reverse proxy
  // forwards it for. Every per-client rule and log line goes by it.
  std::string client_address;

  bool is_head() const { return method == "HEAD"; }
  // The value of the first header field named name (any case), if there is one.
  std::optional<std::string_view> header(std::string_view name) const;
  // The value of the first query parameter named name, decoded as a form is (%XX, '+'
  // for space). Empty when absent or badly encoded.
  std::optional<std::string> query_value(std::string_view name) const;
};

struct response {
  int status = 200;
  header_list headers;  // Content-Length and Connection are set by the core
  std::string body;

  response() = default;
  response(int status_code, std::string content_type, std::string text)
      : status(status_code), body(std::move(text)) {
    if (!content_type.empty()) headers.emplace_back("Content-Type", std::move(content_type));
  }
  response& set(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// Completes one request. Any thread may call it, once; later calls are ignored. A request
// whose every responder copy is dropped without a call is answered 500.
class responder {
 public:
  struct state;
  explicit responder(std::shared_ptr<state> state) : state_(std::move(state)) {}
  void operator()(response answer) const;

 private:
  std::shared_ptr<state> state_;
};

// Answers request, now or later, through respond. The request stays valid until the answer
// is given; a handler that answers later keeps (copies of) what it needs.
using handler = std::function<void(const request&, const responder& respond)>;

}  // namespace talmeric::http
