// The request and result record of one fetch: exactly seven byte strings, numbered 1 to 7.
//
// The same record travels both ways. Driver to worker: 1 URL, 2 verb, 3 proxy, 4 extra
// header lines, 5 POST body, 6 cookie text to send, 7 "真"/"假" (redirects allowed).
// Worker to driver: 1 response body, 2 harvested cookie text, 6 raw response headers;
// 3, 4, 5 and 7 as they came.
#pragma once

#include <array>

#include "text/text.h"

namespace talmeric {

struct fetch_record {
  static constexpr int item_count = 7;

  std::array<byte_string, item_count> items;

  // The item of that number, 1 to 7 (out of range throws std::out_of_range).
  byte_string& item(int number);
  const byte_string& item(int number) const;

  // An item read as text: its bytes up to the first zero byte.
  text item_text(int number) const;
  // Stores a text's bytes, without a terminator, as an item.
  void set_item_text(int number, const text& value);
};

}  // namespace talmeric
