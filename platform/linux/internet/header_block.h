// The header block of HttpSendRequestA, taken apart into header lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talmeric::internet {

struct header_line {
  std::string name;
  std::string value;  // everything after the ":", as given

  friend bool operator==(const header_line&, const header_line&) = default;
};

// Lines end at "\r\n"; the text after the last "\r\n" is a line too. A CR or LF inside a
// line becomes a space, so a line stays one line. Empty lines and lines that do not
// begin with an HTTP token followed by ":" are dropped.
std::vector<header_line> parse_header_block(std::string_view block);

// True when a line of that name (ASCII case ignored) is in lines.
bool has_header(const std::vector<header_line>& lines, std::string_view name);

}  // namespace talmeric::internet
