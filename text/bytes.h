// Byte strings (zeros allowed) and bit sets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "text/text.h"

namespace talmeric {

// The byte strings one after the other: join_bytes(a, b) or join_bytes({a, b}).
byte_string join_bytes(std::initializer_list<byte_string> parts);
template <typename... Parts>
requires(std::is_same_v<std::remove_cvref_t<Parts>, byte_string>&&...) byte_string
    join_bytes(const Parts&... parts) {
  byte_string joined;
  ((joined.bytes() += parts.bytes()), ...);
  return joined;
}

// The first n bytes; n <= 0 -> empty, n >= length -> all.
byte_string leading_bytes(const byte_string& bytes, std::int32_t n);

// n zero bytes; n <= 0 -> empty.
byte_string zero_bytes(std::int32_t n);

// Bitwise OR of all arguments.
template <typename... Rest>
requires(std::is_convertible_v<Rest, std::int32_t>&&...) constexpr std::int32_t
    or_bits(std::int32_t first, Rest... rest) {
  return (first | ... | static_cast<std::int32_t>(rest));
}

}  // namespace talmeric
