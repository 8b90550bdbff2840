// fetch_url: one HTTP exchange on a worker thread, waited for with a time limit while
// the calling thread keeps dispatching its messages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "net/fetch_channel.h"
#include "text/text.h"

namespace talmeric {

// Returned in place of a body when the time limit passes first.
extern const text& FETCH_TIMEOUT_MESSAGE;

// The optional settings of a fetch. An absent setting takes its default; every given
// value counts, 0 and empty included. Write them in this order:
//   fetch_url(address, {.method = 1, .post_data = body, .timeout_seconds = 5});
struct fetch_options {
  // 1: POST; any other value, or absent: GET.
  std::optional<std::int32_t> method = std::nullopt;
  // Proxy address; absent or empty: a direct connection.
  std::optional<text> proxy = std::nullopt;
  // Header lines, each ending in "\r\n".
  std::optional<text> extra_headers = std::nullopt;
  // The POST body.
  std::optional<byte_string> post_data = std::nullopt;
  // Sent in a "Cookie: " line.
  std::optional<text> send_cookies = std::nullopt;
  // Time limit; absent: 60 seconds. A given 0 means 0.
  std::optional<std::int32_t> timeout_seconds = std::nullopt;
  // Receives the raw response headers.
  text* raw_headers_out = nullptr;
  // 1: the body is UTF-8; 2: the body is Big5, wanted simplified; otherwise as it came.
  std::optional<std::int32_t> body_decoding = std::nullopt;
  // Receives the cookies the server set, as "name=value;" pairs.
  text* cookies_out = nullptr;
  // Whether redirects are followed; absent: they are.
  std::optional<bool> allow_redirect = std::nullopt;
};

// Fetches url and returns the response body, re-encoded when body_decoding asks for
// it; the bytes of FETCH_TIMEOUT_MESSAGE when the limit passes first; empty when url is
// only spaces, the request cannot be built, the exchange fails, or the worker leaves no
// result. The two outputs are written only when the worker has left a result.
byte_string fetch_url(const text& url, const fetch_options& options = {});

// Test seam: the routine the worker thread runs (nullptr restores run_http_exchange).
// It is given the channel and the caller's limit in milliseconds.
using exchange_routine = void (*)(std::shared_ptr<fetch_channel> channel, std::int32_t limit_ms);
void replace_exchange_routine_for_tests(exchange_routine routine);

}  // namespace talmeric
