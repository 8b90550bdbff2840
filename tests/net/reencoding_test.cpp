/*
 * Compares exact bytes produced by conversions between UTF-8, Big5, GBK (code page 936) and
 * UTF-16. One table drives the converters that share the same signature, while separate tests
 * cover zero bytes, the UTF-16 layout and result sizes. Non-ASCII bytes are written as hex
 * escapes, so the outcome does not depend on the encoding of the source.
 */
#include "net/reencoding.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/wine.h"

namespace talmeric {
namespace {

// The bytes arrive as a plain pointer and so end at the first zero; tests that need a zero inside
// build their value from a string_view with an explicit length.
text t(const char* bytes) {
  return text(bytes);
}

struct reencoding_case {
  const char* name;
  text (*convert)(const text&);
  const char* input;
  const char* expected;
  bool maps_traditional = false;  // relies on the Traditional to Simplified mapping
};

class Reencoding : public ::testing::TestWithParam<reencoding_case> {};

TEST_P(Reencoding, GivesTheExpectedBytes) {
  const reencoding_case& c = GetParam();
  if (c.maps_traditional) {
    SKIP_WHERE_WINE_DIFFERS("LCMapStringA does not map Traditional to Simplified Chinese");
  }
  EXPECT_EQ(c.convert(t(c.input)), t(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reencoding,
    ::testing::Values(
        reencoding_case{"utf8_empty", utf8_to_gbk, "", ""},
        reencoding_case{"utf8_ascii", utf8_to_gbk, "GET /a?b=1 HTTP", "GET /a?b=1 HTTP"},
        reencoding_case{"utf8_chinese", utf8_to_gbk, "\xE4\xB8\xAD\xE6\x96\x87",
                        "\xD6\xD0\xCE\xC4"},
        // A character without a code page 936 form becomes "?".
        reencoding_case{"utf8_thai", utf8_to_gbk, "a\xE0\xB8\x81z", "a?z"},
        reencoding_case{"big5_empty", big5_to_simplified_gbk, "", ""},
        reencoding_case{"big5_ascii", big5_to_simplified_gbk, "abc 123", "abc 123"},
        reencoding_case{"big5_chinese", big5_to_gbk, "\xA4\xA4\xA4\xE5", "\xD6\xD0\xCE\xC4"},
        reencoding_case{"big5_traditional_kept", big5_to_gbk, "\xC5\xE9", "\xF3\x77"},
        reencoding_case{"big5_simplified", big5_to_simplified_gbk, "\xC5\xE9", "\xCC\xE5", true},
        reencoding_case{"big5_test_word", big5_to_simplified_gbk, "\xB4\xFA\xB8\xD5",
                        "\xB2\xE2\xCA\xD4", true},
        // U+2027 (Big5 A1 45) has no code page 936 form: the result ends there.
        reencoding_case{"big5_ends_at_missing", big5_to_gbk, "\xA4\xA4\xA1\x45\xA4\xE5",
                        "\xD6\xD0"},
        reencoding_case{"gbk_simplified", gbk_to_simplified, "x\x9C\x79\xD4\x87y",
                        "x\xB2\xE2\xCA\xD4y", true},
        reencoding_case{"gbk_simplified_empty", gbk_to_simplified, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reencoding, InputIsReadUpToItsFirstZeroByte) {
  // A text never holds a zero byte: whatever follows one is gone before conversion.
  EXPECT_EQ(utf8_to_gbk(text(std::string_view("ab\0cd", 5))), t("ab"));
  EXPECT_EQ(big5_to_gbk(text(std::string_view("\xC5\xE9\0\xC5\xE9", 5))), t("\xF3\x77"));
  // Placed after the checks above because neither of those needs the mapping.
  SKIP_WHERE_WINE_DIFFERS("LCMapStringA does not map Traditional to Simplified Chinese");
  EXPECT_EQ(big5_to_simplified_gbk(text(std::string_view("\xC5\xE9\0\xC5\xE9", 5))), t("\xCC\xE5"));
}

TEST(Reencoding, Utf16UnitsAreLittleEndianAndZeroTerminated) {
  // Without a code page the input is read as UTF-8: 41 becomes 41 00, and E4 B8 AD becomes U+4E2D,
  // stored as 2D 4E. The closing zero unit is part of the result, hence six bytes.
  EXPECT_EQ(multibyte_to_utf16(t("A\xE4\xB8\xAD")),
            byte_string(std::string_view("A\0\x2D\x4E\0\0", 6)));
  EXPECT_EQ(multibyte_to_utf16(t("\xD6\xD0"), 936),
            byte_string(std::string_view("\x2D\x4E\0\0", 4)));
  // Empty input still yields the two-byte terminator.
  EXPECT_EQ(multibyte_to_utf16(t("")), byte_string(std::string_view("\0\0", 2)));
}

TEST(Reencoding, Utf16ToMultibyteStopsAtTheFirstZeroUnit) {
  // Eight bytes make the units U+4E2D, "a", zero and "b". The literal is split because "a" is a
  // hex digit and would otherwise join the escape before it.
  const byte_string units(
      std::string_view("\x2D\x4E"
                       "a\0\0\0b\0",
                       8));
  EXPECT_EQ(utf16_to_multibyte(units), t("\xD6\xD0"
                                         "a"));
  EXPECT_EQ(utf16_to_multibyte(units, CP_UTF8), t("\xE4\xB8\xAD"
                                                  "a"));
  // Without a zero unit the units run to the end; an odd last byte is not a unit.
  EXPECT_EQ(utf16_to_multibyte(byte_string(std::string_view("a\0b", 3))), t("a"));
  EXPECT_EQ(utf16_to_multibyte(byte_string()), t(""));
}

TEST(Reencoding, Utf16ToMultibyteFitsTargetsThatNeedMoreBytes) {
  // U+1F600 is one "?" in code page 936 but four bytes in UTF-8.
  const byte_string units(std::string_view("\x3D\xD8\x00\xDE\0\0", 6));
  EXPECT_EQ(utf16_to_multibyte(units, CP_UTF8), t("\xF0\x9F\x98\x80"));
}

TEST(Reencoding, SimplificationKeepsTheByteLength) {
  const text mixed = t("\xF3\x77 abc \xD6\xD0\x81");
  // Only the length is compared: 2 bytes for F3 77, 5 for " abc ", 2 for D6 D0 and 1 for the lone
  // lead byte 81 make 10, whether or not F3 77 is mapped.
  EXPECT_EQ(gbk_to_simplified(mixed).size(), mixed.size());
}

}  // namespace
}  // namespace talmeric
