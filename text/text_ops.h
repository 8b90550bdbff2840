// Cutting, searching and rewriting texts. Positions are 1-based byte positions and -1
// means "not found"; a byte with the high bit set begins a two-byte character.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "text/text.h"

namespace talmeric {

// The bytes up to, not including, the first zero byte.
text bytes_to_text(const byte_string& bytes);
// The same, taking the bytes over instead of copying them.
text bytes_to_text(byte_string&& bytes);
// The text's bytes without a terminator.
byte_string text_as_bytes(const text& source);

std::int32_t byte_length(const text& source);
std::int32_t byte_length(const byte_string& bytes);

// The texts one after the other: join_texts(a, b, c) or join_texts({a, b, c}).
text join_texts(std::initializer_list<text> parts);
template <typename... Parts>
requires(std::is_same_v<std::remove_cvref_t<Parts>, text>&&...) text
    join_texts(const Parts&... parts) {
  text joined;
  ((joined += parts), ...);
  return joined;
}

// The first n bytes (may cut a two-byte character); n <= 0 -> empty.
text left_part(const text& source, std::int32_t n);
// The last n bytes; n <= 0 -> empty.
text right_part(const text& source, std::int32_t n);
// n bytes from the 1-based position start, cut at the end; start outside or n <= 0 -> empty.
text middle_part(const text& source, std::int32_t start, std::int32_t n);

// 1-based position of the first occurrence of sought that begins a character, walking
// from max(start - 1, 0) (the beginning when start is absent). Empty sought -> 1 when the
// searched range is not empty. Not found -> -1.
std::int32_t search_text(const text& source, const text& sought,
                         std::optional<std::int32_t> start = std::nullopt,
                         bool ignore_case = false);

// Deletes n bytes at position start, then inserts the replacement there.
text replace_range(const text& source, std::int32_t start, std::int32_t n,
                   const std::optional<text>& replacement = std::nullopt);

// Replaces occurrences of old_text by new_text (absent -> empty), left to right from
// position start (absent -> 1), at most count times (absent or negative -> all).
text replace_occurrences(const text& source, const text& old_text,
                         const std::optional<text>& new_text = std::nullopt,
                         std::optional<std::int32_t> start = std::nullopt,
                         std::optional<std::int32_t> count = std::nullopt,
                         bool case_sensitive = true);

// Removes ASCII and ideographic spaces at both ends; tabs and line breaks stay.
text trim_spaces(const text& source);

// A-Z -> a-z in one-byte characters; two-byte characters stay unchanged.
text lower_ascii(const text& source);

// n spaces; n <= 0 -> empty.
text space_text(std::int32_t n);

// Negative, 0 or positive as a sorts before, equals or sorts after b, by unsigned bytes;
// with case_sensitive false ASCII letters compare regardless of case.
std::int32_t compare_texts(const text& a, const text& b, bool case_sensitive = true);

}  // namespace talmeric
