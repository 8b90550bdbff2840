// What a server answers, through the whole fetch path: the exchange worker
// (net/http_exchange.cpp) sends a request over the WinINet layer
// (platform/linux/internet/: libcurl, on_header, redirects, the cookie store) to a server
// on 127.0.0.1 that answers with the input's responses, one per connection, and the
// worker's result record is read back.
//
// The input: one byte of options (bit 0: redirects allowed, bit 1: POST, bit 2: cookie
// text of our own), then the responses separated by "@@next@@"; "{port}" in them stands
// for the server's port, so a redirect can come back to it. Inputs with a redirect
// anywhere else are passed over: a harness never connects beyond 127.0.0.1.
//
// Checked: the record comes back with the items the worker passes through unchanged; the
// raw headers are empty or a header block ("HTTP/..." up to an empty line) that fits the
// worker's buffer; the cookie text is the one harvested from those headers; the body is
// no longer than what was sent.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/support/response_server.h"
#include "net/cookie_harvest.h"
#include "net/fetch_channel.h"
#include "net/http_exchange.h"
#if !defined(_WIN32)
#include "platform/linux/internet/internet_test_seams.h"
#endif
#include "text/gbk_literal.h"

using namespace talmeric;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

// Every "location" in the responses must be a Location field whose value is a path on
// the same server, or the server's own address.
bool redirects_stay_local(const std::string& responses, const std::string& own) {
  const std::string folded = lower(responses);
  for (std::size_t at = folded.find("location"); at != std::string::npos;
       at = folded.find("location", at + 1)) {
    std::size_t k = at + 8;
    while (k < folded.size() && (folded[k] == ' ' || folded[k] == '\t')) ++k;
    if (k >= folded.size() || folded[k] != ':') return false;
    ++k;
    while (k < folded.size() && (folded[k] == ' ' || folded[k] == '\t')) ++k;
    const std::string_view value = std::string_view(responses).substr(k);
    if (value.starts_with(own)) continue;
    if (value.size() >= 2 && value[0] == '/' && value[1] > ' ' && value[1] < 0x7f &&
        value[1] != '/' && value[1] != '\\') {
      continue;
    }
    return false;
  }
  return true;
}

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static fuzz::response_server* const server = [] {
    auto* made = new fuzz::response_server;
#if !defined(_WIN32)
    // A redirect to any host on port 80 comes here too, should one get through.
    add_internet_connect_redirect_for_tests("", 80, made->port());
#endif
    return made;
  }();
  const std::string port = std::to_string(server->port());
  const std::string own = "http://127.0.0.1:" + port + "/";
  const unsigned options = data[0];
  const std::string all =
      replace_all(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), "{port}", port);
  if (!redirects_stay_local(all, own)) return -1;

  std::vector<std::string> responses;
  std::size_t sent_bytes = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = all.find("@@next@@", start);
    responses.push_back(all.substr(start, end - start));
    sent_bytes += responses.back().size();
    if (end == std::string::npos || responses.size() == 24) break;
    start = end + 8;
  }
#if !defined(_WIN32)
  clear_internet_cookies_for_tests();
#endif
  server->serve(responses);

  fetch_record request;
  request.item(1) = byte_string(own + "page?q=1");
  request.item(2) = byte_string(std::string_view((options & 2) != 0 ? "POST" : "GET"));
  request.item(4) = byte_string(std::string_view("X-Fuzz: 1\r\n"));
  request.item(5) = byte_string(std::string_view((options & 2) != 0 ? "a=1&b=2" : ""));
  request.item(6) = byte_string(std::string_view((options & 4) != 0 ? "own=1" : ""));
  request.set_item_text(7, (options & 1) != 0 ? "真"_gbk : "假"_gbk);

  auto channel = std::make_shared<fetch_channel>();
  fuzz::require(channel->write_record(request));
  run_http_exchange(channel, 2000);
  const std::optional<fetch_record> result = channel->read_record();
  fuzz::require(result.has_value());
  for (int number : {3, 4, 5, 7}) fuzz::require(result->item(number) == request.item(number));

  const text raw_headers = result->item_text(6);
  fuzz::require(raw_headers.size() == result->item(6).size());
  if (!raw_headers.empty()) {
    const std::string_view block = raw_headers.view();
    fuzz::require(block.size() < 2048);
#if !defined(_WIN32)
    // The Linux layer's promise (platform/wininet.h). WinINet under Wine hands back the
    // header text of a malformed response more as it came (no status line, no closing
    // empty line), so the replay on Windows checks what the worker itself makes of it.
    fuzz::require(lower(block.substr(0, 5)) == "http/");
    fuzz::require(block.ends_with("\r\n\r\n"));
#endif
  }
  fuzz::require(result->item_text(2) == harvest_cookies(raw_headers).cookie_text);
  fuzz::require(result->item(1).size() <= sent_bytes);
  return 0;
}
