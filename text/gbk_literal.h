// The one way to write a code page 936 text in source: "运行"_gbk.
//
// Source files are UTF-8. Each literal is converted to code page 936 once, on first
// use, and kept for the life of the process (never destroyed); the result is a reference
// to that text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace talmeric {

namespace detail {

template <std::size_t N>
struct utf8_literal {
  char chars[N]{};
  consteval utf8_literal(const char (&source)[N]) { std::copy_n(source, N, chars); }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Converts UTF-8 source text to code page 936; characters without a counterpart abort,
// since a literal is fixed at build time and must convert.
text gbk_from_utf8_literal(std::string_view utf8);

}  // namespace detail

inline namespace literals {

template <detail::utf8_literal Source>
const text& operator""_gbk() {
  // Never destroyed: detached threads may still read a literal while the process ends.
  static const text& converted = *new text(detail::gbk_from_utf8_literal(Source.view()));
  return converted;
}

}  // namespace literals

}  // namespace talmeric
