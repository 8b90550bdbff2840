/*
 * Cuts pieces out of a text by searching for markers and working out lengths from 1-based byte
 * positions; a search result of -1 becomes an empty text.
 */
#include "net/substring.h"

#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

// A marker may spell a double quote as "#引号".
text with_quotes(const text& marker) {
  return replace_occurrences(marker, "#引号"_gbk, text("\""), std::nullopt, std::nullopt, true);
}

}  // namespace

text text_between(const text& source, const text& start_marker, const text& end_marker,
                  std::int32_t start_position, bool case_sensitive) {
  const text opening = with_quotes(start_marker);
  const text closing = with_quotes(end_marker);
  const std::int32_t at = search_text(source, opening, start_position, !case_sensitive);
  if (at == -1) return text();
  // With source "a=[xy]" and markers "[" and "]", at is 3, so the last 6 - 3 - 1 + 1 = 3 bytes,
  // "xy]", remain; end is then 3 and the result is "xy".
  const text rest = right_part(source, byte_length(source) - at - byte_length(opening) + 1);
  const std::int32_t end = search_text(rest, closing, std::nullopt, !case_sensitive);
  if (end == -1) return text();
  return left_part(rest, end - 1);
}

text text_before(const text& source, const text& marker, std::int32_t start_position,
                 bool ignore_case) {
  // Positions count from 1, so the default 0 starts at the first byte.
  const std::int32_t from = start_position <= 0 ? 1 : start_position;
  const std::int32_t at = search_text(source, marker, from, ignore_case);
  if (at == -1) return text();
  return left_part(source, at - 1);
}

}  // namespace talmeric
