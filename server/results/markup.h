// Small helpers for writing HTML and SVG by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmeric::service {

// text with &, <, >, " and ' written as character references: safe in element content
// and in quoted attribute values.
std::string escape_html(std::string_view text);

// A whole number with a comma between groups of three digits: 1,204.
std::string group_digits(std::int64_t value);

// 1st, 2nd, 3rd, 4th, ..., 11th, 12th, 13th, ..., 21st.
std::string ordinal(std::size_t place);

// A Unix time as a UTC date, "YYYY-MM-DD".
std::string utc_day(std::int64_t unix_seconds);

// A "YYYY-MM-DD" date as the Unix time of its start (UTC); empty when it is no date.
std::optional<std::int64_t> parse_day(std::string_view day);

}  // namespace talmeric::service
