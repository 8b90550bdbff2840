/*
 * Splits the arriving bytes into lines and keeps its place between calls as offsets from the start
 * of the request, so the buffer may move as it grows. A result with status 0 and head_bytes 0
 * means more bytes are needed. Once a result is final, reset() must come before the next request
 * is scanned.
 */
#include "server/http/head_reader.h"

#include <cstring>

namespace talmeric::http {

head_reader::result head_reader::scan(std::string_view received) {
  auto refuse = [](int status, const char* reason) {
    result r;
    r.status = status;
    r.reason = reason;
    return r;
  };
  auto line_too_long = [&] {
    return request_line_seen_ ? refuse(431, "header line too long")
                              : refuse(414, "request line too long");
  };
  while (scanned_ < received.size()) {
    const void* found = std::memchr(received.data() + scanned_, '\n', received.size() - scanned_);
    if (found == nullptr) {
      scanned_ = received.size();
      const std::size_t partial = received.size() - line_start_;
      // Even an unfinished line is judged now: its CRLF is still to come.
      if (partial + 1 > limits_->max_line_bytes) return line_too_long();
      if (request_line_seen_ && header_bytes_ + partial + 1 > limits_->max_header_bytes) {
        return refuse(431, "header too large");
      }
      break;
    }
    const std::size_t end = static_cast<const char*>(found) - received.data() + 1;
    const std::size_t length = end - line_start_;
    scanned_ = end;
    const bool empty = length == 1 || (length == 2 && received[line_start_] == '\r');
    if (length > limits_->max_line_bytes) return line_too_long();
    if (!request_line_seen_) {
      if (empty) {
        // Empty lines before a request are allowed, a few.
        if (end > limits_->max_line_bytes) return refuse(400, "empty lines before the request");
        start_ = end;
      } else {
        request_line_seen_ = true;
      }
    } else {
      header_bytes_ += length;
      if (header_bytes_ > limits_->max_header_bytes) return refuse(431, "header too large");
      if (empty) {
        result done;
        // Counts skipped lines too: "\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n" gives start 2 and
        // head_bytes 29.
        done.head_bytes = end;
        done.start = start_;
        return done;
      }
      if (++fields_ > limits_->max_header_fields) return refuse(431, "too many header fields");
    }
    line_start_ = end;
  }
  return {};
}

}  // namespace talmeric::http
