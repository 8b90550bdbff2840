/*
 * Checks the conversions between bytes and UTF-16 and the mapping from Traditional to Simplified
 * Chinese that the program's texts go through. Two helpers wrap the usual pair of calls, one to
 * ask for the size and one to fill the buffer, and the tests compare whole strings through them.
 * Loops over the double-byte range of code page 936 cover the tables, while single cases cover
 * lengths, failures and default characters. Some checks are left out on Windows or Wine, where the
 * functions behave differently.
 */
#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/wine.h"

namespace talmeric {
namespace {

// The first call, without a buffer, returns the number of units needed. A result of 0 stands for
// failure as well as for empty input, and both give an empty text here.
std::u16string to_units(UINT code_page, const std::string& bytes) {
  const int n =
      MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string units(static_cast<std::size_t>(n), u'\0');
  if (n > 0) {
    MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), units.data(),
                        n);
  }
  return units;
}

// used_default is handed to both calls, so after a conversion it holds what the second one
// reported.
std::string to_bytes(UINT code_page, const std::u16string& units,
                     const char* default_char = nullptr, int* used_default = nullptr) {
  const int n = WideCharToMultiByte(code_page, 0, units.data(), static_cast<int>(units.size()),
                                    nullptr, 0, default_char, used_default);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  if (n > 0) {
    WideCharToMultiByte(code_page, 0, units.data(), static_cast<int>(units.size()), bytes.data(), n,
                        default_char, used_default);
  }
  return bytes;
}

std::string simplified(const std::string& gbk) {
  std::string out(gbk.size(), ' ');
  const int n =
      LCMapStringA(LOCALE_CHINESE_PRC, LCMAP_SIMPLIFIED_CHINESE, gbk.data(),
                   static_cast<int>(gbk.size()), out.data(), static_cast<int>(out.size()));
  // A buffer as large as the input is enough because the mapping keeps the length. The check makes
  // a change of length fail in whichever test uses this helper.
  EXPECT_EQ(n, static_cast<int>(gbk.size()));
  return out;
}

TEST(CodePages, EveryDoubleByteCharacterOfCodePage936RoundTrips) {
  int round_trips = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      // 0x7F is not a trail byte in code page 936.
      if (trail == 0x7F) continue;
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string units = to_units(936, bytes);
      ASSERT_EQ(units.size(), 1u) << std::hex << lead << ' ' << trail;
      // U+FFFD is the replacement character, so it would mean that the pair has no character of
      // its own.
      ASSERT_NE(units[0], u'\uFFFD') << std::hex << lead << ' ' << trail;
      ASSERT_EQ(to_bytes(936, units), bytes) << std::hex << lead << ' ' << trail;
#if !defined(_WIN32)
      // CP_ACP is code page 936 in the Linux backend; on Windows it is the system's own.
      ASSERT_EQ(to_bytes(CP_ACP, units), bytes);
#endif
      ++round_trips;
    }
  }
  // 126 lead bytes from 0x81 to 0xFE times 190 trail bytes, 191 from 0x40 to 0xFE less 0x7F:
  // 23,940 pairs. The count shows that the loops did cover the range.
  EXPECT_EQ(round_trips, 126 * 190);
}

TEST(CodePages, KnownCharactersInEachCodePage) {
  EXPECT_EQ(to_units(CP_UTF8, "\xE4\xB8\xAD\xE6\x96\x87"), u"中文");
  EXPECT_EQ(to_units(936, "\xD6\xD0\xCE\xC4"), u"中文");
  EXPECT_EQ(to_units(950, "\xA4\xA4\xA4\xE5"), u"中文");
  EXPECT_EQ(to_units(950, "\xC5\xE9"), u"體");
  // The character read from code page 950 just above, written in code page 936: the same character
  // has different bytes in the two.
  EXPECT_EQ(to_bytes(936, u"體"), "\xF3\x77");
  EXPECT_EQ(to_bytes(CP_UTF8, u"中文"), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(CodePages, LengthMinusOneCountsTheTerminator) {
  WCHAR units[8];
  // Two letters and the terminator make 3. With an explicit length, as the helpers above pass it,
  // no terminator is added.
  EXPECT_EQ(MultiByteToWideChar(936, 0, "ab", -1, nullptr, 0), 3);
  ASSERT_EQ(MultiByteToWideChar(936, 0, "ab", -1, units, 8), 3);
  EXPECT_EQ(units[2], u'\0');
  char bytes[8];
  // Two bytes for the character and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"中", -1, nullptr, 0, nullptr, nullptr), 3);
  ASSERT_EQ(WideCharToMultiByte(936, 0, u"中", -1, bytes, 8, nullptr, nullptr), 3);
  EXPECT_EQ(bytes[2], '\0');
}

TEST(CodePages, FailuresReturnZero) {
  WCHAR units[1];
  char bytes[1];
  EXPECT_EQ(MultiByteToWideChar(936, 0, "abc", 3, units, 1), 0);    // buffer too small
  EXPECT_EQ(MultiByteToWideChar(936, 0, "abc", 0, nullptr, 0), 0);  // empty source
  // The character needs two bytes and the buffer has one: the call fails and does not deliver half
  // a character.
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"中", 1, bytes, 1, nullptr, nullptr), 0);
#if !defined(_WIN32)
  // The Linux backend knows only the program's code pages and flags 0; Windows knows more.
  EXPECT_EQ(MultiByteToWideChar(437, 0, "abc", 3, nullptr, 0), 0);  // unknown code page
  EXPECT_EQ(MultiByteToWideChar(936, 1, "abc", 3, nullptr, 0), 0);  // flags
  EXPECT_EQ(LCMapStringA(LOCALE_CHINESE_PRC, 0x100, "a", 1, bytes, 1), 0);
#endif
  // Documented for Windows: UTF-8 takes no default character.
  SKIP_WHERE_WINE_DIFFERS("WideCharToMultiByte accepts a default character for UTF-8");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, "?", nullptr), 0);
}

TEST(CodePages, CharacterWithoutCounterpartBecomesTheDefaultCharacter) {
  // Starts at -1, which is neither of the expected answers, so a call that left it alone would be
  // noticed.
  int used = -1;
  EXPECT_EQ(to_bytes(936, u"a\u0E01b", nullptr, &used), "a?b");
  EXPECT_EQ(used, 1);
  EXPECT_EQ(to_bytes(936, u"ab", nullptr, &used), "ab");
  EXPECT_EQ(used, 0);
  // "\0" points to a zero byte and makes that the default character, unlike nullptr, which selects
  // "?". The expected text needs its length of 3, or it would end at the zero.
  EXPECT_EQ(to_bytes(936, u"a\u0E01b", "\0", &used), std::string("a\0b", 3));
  // The default may be a double-byte character, so three units become four bytes. The expected
  // literal is split because "\xF9b" would be read as one longer hex escape.
  EXPECT_EQ(to_bytes(936, u"a\u0E01b", "\xA1\xF9"),
            "a\xA1\xF9"
            "b");
  // An unpaired surrogate has no counterpart either.
  EXPECT_EQ(to_bytes(936, std::u16string{u'a', char16_t{0xD800}, u'b'}), "a?b");
  // UTF-8 puts U+FFFD, the bytes EF BF BD, in place of the lone surrogate where code page 936 puts
  // "?".
  EXPECT_EQ(to_bytes(CP_UTF8, std::u16string{u'a', char16_t{0xD800}}), "a\xEF\xBF\xBD");
}

TEST(CodePages, SimplificationReplacesTraditionalHanAndKeepsEverythingElse) {
  SKIP_WHERE_WINE_DIFFERS("LCMapStringA does not map Traditional to Simplified Chinese");
  EXPECT_EQ(simplified("\xF3\x77"), "\xCC\xE5");                  // 體 -> 体
  EXPECT_EQ(simplified("\x9C\x79\xD4\x87"), "\xB2\xE2\xCA\xD4");  // 測試 -> 测试
  EXPECT_EQ(simplified("ab \xD6\xD0\xCE\xC4!"), "ab \xD6\xD0\xCE\xC4!");
  // There is no trail byte to read after it, so the mapping must neither drop the byte nor look
  // past the end.
  EXPECT_EQ(simplified("x\x81"), "x\x81");  // a lead byte at the end stays
}

TEST(CodePages, SimplificationKeepsTheByteLengthOfEveryCharacter) {
  SKIP_WHERE_WINE_DIFFERS("LCMapStringA does not map Traditional to Simplified Chinese");
  int changed = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string out = simplified(bytes);
      ASSERT_EQ(out.size(), 2u);
      // The result is one character of code page 936.
      ASSERT_EQ(to_units(936, out).size(), 1u);
      if (out != bytes) ++changed;
    }
  }
  // A mapping that returned its input would pass all the checks in the loop; this one demands that
  // a good part of the characters really change.
  EXPECT_GT(changed, 2000);
}

TEST(CodePages, SimplificationCanReportItsSize) {
  // As in the conversions, a length of -1 includes the terminator: two letters give 3.
  EXPECT_EQ(LCMapStringA(LOCALE_CHINESE_PRC, LCMAP_SIMPLIFIED_CHINESE, "ab", -1, nullptr, 0), 3);
  char small[1];
  EXPECT_EQ(LCMapStringA(LOCALE_CHINESE_PRC, LCMAP_SIMPLIFIED_CHINESE, "ab", 2, small, 1), 0);
}

}  // namespace
}  // namespace talmeric
