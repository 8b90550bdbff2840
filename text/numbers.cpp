#include "text/numbers.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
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

// Converts a plain decimal number ("-12.5e3": optional sign, digits and point, optional
// exponent) independently of the process locale; overflow gives an infinity.
double decimal_to_double(const std::string& number) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const char* begin = number.c_str();
  std::string_view digits = number;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  double value = 0.0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                      std::chars_format::general);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    // Out of range: let the C library pick the infinity or the zero of the right side.
    value = c_locale != nullptr ? std::fabs(strtod_l(begin, nullptr, c_locale)) : 0.0;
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
