// Numbers to text and back: the only way figures become captions and captions become
// figures, so every part of the program shows and reads the same digits.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace talmeric {

// Decimal digits with a leading "-" for negative values; no padding, no separators.
text format_integer(std::int32_t value);

// The "%.13g" rule with an exponent of at least three digits: 2922.0 -> "2922",
// 0.00001 -> "1e-005", 1e13 -> "1e+013".
text format_double(double value);

// true -> "真", false -> "假".
text format_boolean(bool value);

// Full-width folding, leading white space, an optional sign, then decimal digits
// accumulated in wrapping 32-bit arithmetic. No digits at the start -> 0.
std::int32_t parse_integer(const text& source);

// Full-width folding, leading white space, then the longest decimal number at the start
// (sign, digits with at most one point, exponent after e/E/d/D). No number -> 0.0.
double parse_number(const text& source);

// Truncates toward zero to 64 bits and keeps the low 32 bits. Infinities, NaN and
// magnitudes of 2^63 and more give 0.
std::int32_t truncate_to_int32(double value);

// Replaces the full-width forms of ASCII (and the ideographic space, tilde and stars) by
// their one-byte counterparts; a lead byte that is the last byte is dropped.
text fold_full_width(const text& source);

}  // namespace talmeric
