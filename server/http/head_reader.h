// Finds the end of a request head while it is still arriving, and refuses it as soon as
// a limit is passed: a line too long, too many header bytes or fields. Nothing waits for
// the whole head before its size is judged.
#pragma once

#include <cstddef>
#include <string_view>

#include "server/http/limits.h"

namespace talmeric::http {

class head_reader {
 public:
  struct result {
    int status = 0;                // an error status when a limit is passed, else 0
    const char* reason = nullptr;  // why, for the log
    std::size_t head_bytes = 0;    // the head's length once its empty line has come
    std::size_t start = 0;         // where the request line starts (empty lines skipped)
  };

  explicit head_reader(const limits& limits) : limits_(&limits) {}

  // received: every byte of this request received so far, from its start (the same
  // prefix each call, growing). Looks only at bytes it has not seen yet.
  result scan(std::string_view received);
  // Forgets the request, for the next one on the connection.
  void reset() { *this = head_reader(*limits_); }

 private:
  const limits* limits_;
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t start_ = 0;
  bool request_line_seen_ = false;
  std::size_t header_bytes_ = 0;
  std::size_t fields_ = 0;
};

}  // namespace talmeric::http
