/*
 * Checks the byte-string helpers at their edges: joins and cuts across embedded zeros, counts that
 * are zero, negative or past the end, and OR over 32-bit values. Expected values come from string
 * views that carry their own length.
 */
#include "text/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include "tests/support/print_text.h"

namespace talmeric {
namespace {

byte_string bytes(std::string_view view) {
  return byte_string(view);
}

TEST(JoinBytes, KeepsZeroBytes) {
  using namespace std::string_view_literals;
  EXPECT_EQ(join_bytes(bytes("a\0"sv), bytes(""), bytes("\0b"sv)), bytes("a\0\0b"sv));
  EXPECT_EQ(join_bytes({bytes("x"), bytes("y")}), bytes("xy"));
  EXPECT_EQ(join_bytes({byte_string(), byte_string()}), byte_string());
}

TEST(LeadingBytes, KeepsTheFirstNBytes) {
  using namespace std::string_view_literals;
  const byte_string source = bytes("\0a\0b"sv);
  EXPECT_EQ(leading_bytes(source, 2), bytes("\0a"sv));
  EXPECT_EQ(leading_bytes(source, 0), byte_string());
  EXPECT_EQ(leading_bytes(source, -1), byte_string());
  EXPECT_EQ(leading_bytes(source, 4), source);
  EXPECT_EQ(leading_bytes(source, std::numeric_limits<std::int32_t>::max()), source);
}

TEST(ZeroBytes, MakesNZeros) {
  // The length is spelled out because a view made from a plain char pointer would stop at the
  // first zero and be empty.
  EXPECT_EQ(zero_bytes(3), bytes(std::string_view("\0\0\0", 3)));
  EXPECT_EQ(zero_bytes(0), byte_string());
  EXPECT_EQ(zero_bytes(-3), byte_string());
}

TEST(OrBits, CombinesEveryArgument) {
  EXPECT_EQ(or_bits(5), 5);
  EXPECT_EQ(or_bits(1, 2, 4), 7);
  // The sign bit survives: 0x80000000 | 1 is 0x80000001, which reads as -2147483647.
  EXPECT_EQ(or_bits(std::numeric_limits<std::int32_t>::min(), 1), -2147483647);
  static_assert(or_bits(0x100, 0x80000) == 0x80100);
}

}  // namespace
}  // namespace talmeric
