/*
 * Cuts a raw header block into name and value pairs, which build_header_list later filters and
 * hands to libcurl.
 */
#include "platform/linux/internet/header_block.h"

#include <algorithm>

#include "platform/linux/internet/ascii.h"

namespace talmeric::internet {

std::vector<header_line> parse_header_block(std::string_view block) {
  std::vector<header_line> lines;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    std::string line(block.substr(0, end));
    // For "A: 1\r\nB: 2", end is 4 and the next line starts at 6; without a "\r\n" the rest was
    // the last line and the loop ends.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    std::replace_if(
        line.begin(), line.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || !ascii::is_token(std::string_view(line).substr(0, colon))) {
      continue;
    }
    // A blank after the colon stays in value, as build_header_list rejoins the two with a bare
    // ":".
    lines.push_back({line.substr(0, colon), line.substr(colon + 1)});
  }
  return lines;
}

bool has_header(const std::vector<header_line>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const header_line& line) { return ascii::iequals(line.name, name); });
}

}  // namespace talmeric::internet
