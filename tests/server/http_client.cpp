#include "tests/server/http_client.h"

#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace talmeric::service::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using net::ip::tcp;

// Header names match without regard to case and the first match wins. An absent header gives an
// empty string, the same as an empty value; has_header() tells the two apart.
std::string http_answer::get_header_value(const std::string& name) const {
  for (const auto& [field, value] : headers) {
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

bool http_answer::has_header(const std::string& name) const {
  for (const auto& [field, value] : headers) {
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

struct http_client::state {
  int port;
  std::string source;
  std::chrono::milliseconds wait;
  net::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buffer;

  bool connect() {
    boost::system::error_code error;
    // Closing lets the same socket object be opened again; its error doesn't matter, since open()
    // below sets error anew.
    socket.close(error);
    // Bytes left from the old connection would otherwise be parsed as the start of the next
    // answer.
    buffer.clear();
    socket.open(tcp::v4(), error);
    if (error) return false;
    // Port 0 leaves the choice of local port to the system; the address is what lets one machine
    // appear as several peers.
    socket.bind(tcp::endpoint(net::ip::make_address(source), 0), error);
    if (error) return false;
    timeval tv{};
    tv.tv_sec = wait.count() / 1000;
    // timeval wants whole seconds and the rest in microseconds: 1500 ms become 1 s and 500000 us.
    tv.tv_usec = (wait.count() % 1000) * 1000;
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    socket.connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
        error);
    return !error;
  }

  // Empty status when the exchange failed on the way.
  http_answer exchange(const std::string& method, const std::string& target,
                       const header_list& headers, const std::string& body) {
    bhttp::request<bhttp::string_body> req;
    req.method_string(method);
    req.target(target);
    // Beast writes the version as major times ten plus minor, so 11 is HTTP/1.1.
    req.version(11);
    req.set(bhttp::field::host, "127.0.0.1");
    // insert() adds a field even when the name is already there, so a name repeated in headers is
    // sent as often as it is listed.
    for (const auto& [name, value] : headers) req.insert(name, value);
    if (!body.empty()) {
      req.body() = body;
      req.prepare_payload();
    }
    boost::system::error_code error;
    bhttp::write(socket, req, error);
    if (error) return {};
    bhttp::response_parser<bhttp::string_body> parser;
    // 1 << 24 is 16 MiB; a longer body makes the read fail and so gives status 0.
    parser.body_limit(1 << 24);
    // An answer to HEAD may carry a Content-Length with no body after it; without skip the read
    // would wait for bytes that don't come.
    if (method == "HEAD") parser.skip(true);
    bhttp::read(socket, buffer, parser, error);
    if (error) return {};
    http_answer answer;
    const auto& res = parser.get();
    answer.status = static_cast<int>(res.result_int());
    for (const auto& field : res) {
      answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    answer.body = res.body();
    // Closing now makes the next request() find the socket shut and connect at once, without first
    // trying a connection the service has ended.
    if (!res.keep_alive()) socket.close(error);
    return answer;
  }
};

http_client::http_client(int port, std::string source_address, std::chrono::milliseconds wait)
    : state_(std::make_unique<state>()) {
  state_->port = port;
  state_->source = std::move(source_address);
  state_->wait = wait;
}

http_client::~http_client() = default;

http_answer http_client::request(const std::string& method, const std::string& target,
                                 const header_list& headers, const std::string& body) {
  if (state_->socket.is_open()) {
    // A kept-alive connection the service may have closed meanwhile: one more try.
    http_answer answer = state_->exchange(method, target, headers, body);
    // Status 0 falls through to a new connection, and what that exchange gives is final.
    if (answer.status != 0) return answer;
  }
  if (!state_->connect()) return {};
  return state_->exchange(method, target, headers, body);
}

http_answer http_get(int port, const std::string& target, const header_list& headers,
                     const std::string& source_address) {
  http_client client(port, source_address);
  return client.get(target, headers);
}

}  // namespace talmeric::service::testing
