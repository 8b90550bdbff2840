#include "text/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "text/gbk_literal.h"

namespace talmeric {

namespace {

bool is_lead_byte(unsigned char byte) {
  return byte >= 0x80;
}

bool is_white_space(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' ||
         byte == '\r';
}

bool is_digit(char byte) {
  return byte >= '0' && byte <= '9';
}

// Index of the first byte after the leading white space.
std::size_t skip_white_space(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && is_white_space(bytes[i])) ++i;
  return i;
}

// Whether a plain decimal number that does not fit a double is too large for it (rather
// than too small): its first significant digit stands at or above the ones.
bool overflows(std::string_view digits) {
  const std::size_t e = digits.find_first_of("eE");
  const std::string_view mantissa = digits.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view power = digits.substr(e + 1);
    const bool negative = !power.empty() && power[0] == '-';
    if (!power.empty() && (power[0] == '-' || power[0] == '+')) power.remove_prefix(1);
    for (char c : power) exponent = std::min(exponent * 10 + (c - '0'), 100000000LL);
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const long long place = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  return place + exponent >= 0;
}

// Converts a plain decimal number ("-12.5e3": optional sign, digits and point, optional
// exponent) independently of the process locale; overflow gives an infinity, underflow 0.
double decimal_to_double(const std::string& number) {
  std::string_view digits = number;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  double value = 0.0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                      std::chars_format::general);
  // A number only partly read keeps what was read, as strtod does.
  if (error == std::errc::result_out_of_range) {
    const std::string_view read = digits.substr(0, static_cast<std::size_t>(end - digits.data()));
    value = overflows(read) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

text format_integer(std::int32_t value) {
  return text(std::to_string(value));
}

text format_double(double value) {
  // to_chars follows "%.13g" in the C locale whatever locale the process runs in.
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  std::string formatted(buffer, result.ptr);
  // Widen the exponent to at least three digits: "1e-05" -> "1e-005".
  std::size_t e = formatted.find('e');
  if (e != std::string::npos && e + 2 <= formatted.size()) {
    std::size_t digits = formatted.size() - (e + 2);
    if (digits < 3) formatted.insert(e + 2, 3 - digits, '0');
  }
  return text(formatted);
}

text format_boolean(bool value) {
  return value ? "真"_gbk : "假"_gbk;
}

text fold_full_width(const text& source) {
  std::string_view bytes = source.view();
  std::string folded;
  folded.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (!is_lead_byte(lead)) {
      folded += bytes[i];
      continue;
    }
    if (i + 1 == bytes.size()) break;  // a lead byte without its second byte is dropped
    unsigned char trail = static_cast<unsigned char>(bytes[i + 1]);
    if (lead == 0xA1 && trail == 0xA1) {
      folded += ' ';
    } else if (lead == 0xA1 && trail == 0xAB) {
      folded += '~';
    } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
      folded += '*';
    } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      folded += static_cast<char>(trail - 0x80);
    } else {
      folded += bytes[i];
      folded += bytes[i + 1];
    }
    ++i;
  }
  return text(folded);
}

std::int32_t parse_integer(const text& source) {
  const text folded = fold_full_width(source);
  std::string_view bytes = folded.view();
  std::size_t i = skip_white_space(bytes);
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) {
    negative = bytes[i] == '-';
    ++i;
  }
  // Wrapping 32-bit accumulation, done unsigned so that it is well defined.
  std::uint32_t value = 0;
  for (; i < bytes.size() && is_digit(bytes[i]); ++i) {
    value = value * 10u + static_cast<std::uint32_t>(bytes[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

double parse_number(const text& source) {
  const text folded = fold_full_width(source);
  std::string_view bytes = folded.view();
  std::size_t i = skip_white_space(bytes);
  std::string number;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) number += bytes[i++];
  bool seen_digit = false;
  bool seen_point = false;
  for (; i < bytes.size(); ++i) {
    if (is_digit(bytes[i])) {
      seen_digit = true;
    } else if (bytes[i] == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
    number += bytes[i];
  }
  if (!seen_digit) return 0.0;
  // The exponent counts only when at least one digit follows its letter and sign.
  if (i < bytes.size() &&
      (bytes[i] == 'e' || bytes[i] == 'E' || bytes[i] == 'd' || bytes[i] == 'D')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < bytes.size() && (bytes[j] == '+' || bytes[j] == '-')) exponent += bytes[j++];
    std::size_t digits_begin = j;
    while (j < bytes.size() && is_digit(bytes[j])) exponent += bytes[j++];
    if (j > digits_begin) number += exponent;
  }
  return decimal_to_double(number);
}

std::int32_t truncate_to_int32(double value) {
  constexpr double two_to_63 = 9223372036854775808.0;
  if (!std::isfinite(value) || std::fabs(value) >= two_to_63) return 0;
  const auto whole = static_cast<std::int64_t>(value);  // truncates toward zero
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

}  // namespace talmeric
