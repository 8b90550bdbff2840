// Lets GoogleTest show texts and byte strings as quoted, escaped bytes.
#pragma once

#include <cstdio>
#include <ostream>
#include <string_view>

#include "text/text.h"

namespace talmeric {

inline void print_escaped_bytes(std::string_view bytes, std::ostream* out) {
  *out << '"';
  // Unsigned, so bytes from 0x80 up stay positive and print as two hex digits.
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      *out << static_cast<char>(byte);
    } else {
      // Backslash, x, two digits and the terminator: a line feed becomes \x0A.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      *out << escaped;
    }
  }
  *out << '"';
}

// GoogleTest finds PrintTo through the argument's namespace, so it has to stay in talmeric.
inline void PrintTo(const text& value, std::ostream* out) {
  print_escaped_bytes(value.view(), out);
}

inline void PrintTo(const byte_string& value, std::ostream* out) {
  print_escaped_bytes(value.view(), out);
}

}  // namespace talmeric
