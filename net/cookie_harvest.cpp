/*
 * Splits raw header text into lines and lets each line holding the marker add to both parts of one
 * result. A search of the whole text comes first, so without the marker nothing is split.
 */
#include "net/cookie_harvest.h"

#include "net/substring.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

const text set_cookie_marker("Set-Cookie: ");

void harvest_line(const text& line, cookie_harvest& harvest) {
  const text rest = replace_range(line, 1, byte_length(set_cookie_marker));
  harvest.cookie_text += text_before(rest, text(";"));
  harvest.cookie_text += text(";");
  const std::int32_t equals = search_text(rest, text("="));
  // For "a=1; path=/" equals is 2: the name is "a" and the last 11 - 2 = 9 bytes are the data.
  harvest.cookies.push_back(
      {left_part(rest, equals - 1), right_part(rest, byte_length(rest) - equals)});
}

}  // namespace

cookie_harvest harvest_cookies(const text& raw_headers) {
  cookie_harvest harvest;
  if (search_text(raw_headers, set_cookie_marker, std::nullopt, true) < 0) return harvest;
  std::string_view rest = raw_headers.view();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and an unterminated last line would repeat
    // forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const text line_text(line);
    if (search_text(line_text, set_cookie_marker, std::nullopt, true) > 0) {
      harvest_line(line_text, harvest);
    }
  }
  return harvest;
}

}  // namespace talmeric
