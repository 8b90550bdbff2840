/*
 * Formats text, numbers and dates for pages, and reads a date back. The functions share no state,
 * and both date functions work in UTC.
 */
#include "server/results/markup.h"

#include <ctime>

namespace talmeric::service {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass, so the ampersands of inserted references are not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string group_digits(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The sign is cut from the text because negating the lowest int64 would overflow.
  if (negative) digits.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 1204, three digits remain at index 1, so the comma goes there: 1,204.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string ordinal(std::size_t place) {
  const std::size_t tens = place % 100;
  const char* suffix = "th";
  // The last two digits decide first: 111 leaves 11 and gives 111th, 121 leaves 21 and gives
  // 121st.
  if (tens < 11 || tens > 13) {
    switch (place % 10) {
      case 1:
        suffix = "st";
        break;
      case 2:
        suffix = "nd";
        break;
      case 3:
        suffix = "rd";
        break;
      default:
        break;
    }
  }
  return std::to_string(place) + suffix;
}

std::string utc_day(std::int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  std::tm utc{};
  char day[16] = {};
  if (gmtime_r(&time, &utc) == nullptr || std::strftime(day, sizeof day, "%Y-%m-%d", &utc) == 0) {
    return "1970-01-01";
  }
  return day;
}

std::optional<std::int64_t> parse_day(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = 0; i < lengths[p]; ++i) {
      const char c = day[starts[p] + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return std::nullopt;
  std::tm utc{};
  utc.tm_year = parts[0] - 1900;
  utc.tm_mon = parts[1] - 1;
  utc.tm_mday = parts[2];
  const std::time_t time = timegm(&utc);
  // timegm() normalises its argument: 2023-02-30 becomes March 2, and the changed day rejects it.
  // A day's start is a multiple of 86400 seconds, so -1 can only mean failure.
  if (time == static_cast<std::time_t>(-1) || utc.tm_mday != parts[2]) return std::nullopt;
  return static_cast<std::int64_t>(time);
}

}  // namespace talmeric::service
