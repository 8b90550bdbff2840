// Small ASCII helpers for protocol texts (header names, hosts, cookie attributes).
#pragma once

#include <string>
#include <string_view>

namespace talmeric::internet::ascii {

inline bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

inline char lower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
}

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = lower(ch);
  return out;
}

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

inline bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Without spaces and tabs at both ends.
inline std::string_view trim_blanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Letters, digits, ".", "-" and "_", at most 253 bytes: a host name or IPv4 address that
// cannot change the meaning of a URL it is put into.
inline bool is_host_name(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  for (char ch : s) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || is_digit(ch) ||
                    ch == '.' || ch == '-' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

// An HTTP token (a header name or a method).
inline bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (std::string_view("\"(),/:;<=>?@[\\]{}").find(ch) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace talmeric::internet::ascii
