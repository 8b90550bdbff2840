// A request head as the service's HTTP core reads it (server/http/connection.cpp,
// on_head): the head reader finds its end while it arrives, the framing rules judge it,
// and Beast's parser takes it apart into the request a route sees.
//
// Checked: the head reader gives the same verdict however the bytes arrive (here in the
// pieces the first input byte picks, and all at once); a head it finds lies within what
// was received and ends in an empty line; a head whose framing is refused is never
// parsed into a request.
#include <algorithm>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "server/http/framing.h"
#include "server/http/head_reader.h"
#include "server/http/message.h"

namespace bhttp = boost::beast::http;
using namespace talmeric;

namespace {

bool same(const http::head_reader::result& a, const http::head_reader::result& b) {
  return a.status == b.status && a.head_bytes == b.head_bytes && a.start == b.start;
}

// Small limits, so that the fuzzer meets each of them with short inputs.
http::limits small_limits() {
  http::limits l;
  l.max_line_bytes = 256;
  l.max_header_bytes = 1024;
  l.max_header_fields = 8;
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view received(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const http::limits limits = small_limits();

  http::head_reader whole(limits);
  const http::head_reader::result at_once = whole.scan(received);

  http::head_reader pieces(limits);
  http::head_reader::result found;
  for (std::size_t end = std::min(piece, received.size());;
       end = std::min(end + piece, received.size())) {
    found = pieces.scan(received.substr(0, end));
    if (found.status != 0 || found.head_bytes != 0 || end == received.size()) break;
  }
  fuzz::require(same(at_once, found));
  if (found.status != 0) {
    fuzz::require(found.status == 400 || found.status == 414 || found.status == 431);
    return 0;
  }
  if (found.head_bytes == 0) return 0;
  fuzz::require(found.start < found.head_bytes && found.head_bytes <= received.size());
  fuzz::require(received[found.head_bytes - 1] == '\n');

  const std::string_view head = received.substr(found.start, found.head_bytes - found.start);
  const http::framing_fault framing = http::check_framing(head);
  if (framing.status != 0) {
    fuzz::require(framing.status == 400 || framing.status == 501);
    fuzz::require(framing.reason != nullptr);
    return 0;
  }

  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(std::numeric_limits<std::uint32_t>::max());
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.eager(false);
  boost::beast::error_code error;
  parser.put(boost::asio::buffer(head.data(), head.size()), error);
  if (error || !parser.is_header_done()) return 0;

  const auto& message = parser.get();
  http::request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // The framing rules let through only heads with one Host field (HTTP/1.1) and no
  // folded lines: what the parser found agrees.
  std::size_t hosts = 0;
  for (const auto& [name, value] : request.headers) {
    hosts += boost::beast::iequals(name, "Host") ? 1 : 0;
    fuzz::require(value.find('\n') == std::string::npos);
  }
  fuzz::require(hosts <= 1);
  if (message.version() == 11) fuzz::require(hosts == 1);
  if (hosts == 1) fuzz::require(request.header("host").has_value());
  (void)request.query_value("id");
  (void)request.header("Cookie");
  return 0;
}
