/*
 * Pins down the text operations on GBK bytes, where an ASCII character takes one byte and a
 * Chinese one takes two. Positions count bytes from 1, and lengths are in bytes too. The cutting
 * functions work on bare bytes and may split a character, while searching, replacing, trimming and
 * lowering walk character by character, so a second byte that looks like ASCII is not taken for a
 * character of its own. Most tests are tables that also push starts and counts to the int32
 * limits.
 */
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/print_text.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// A text from raw bytes, for lone lead bytes and two-byte characters whose second byte
// is an ASCII letter.
text raw(std::string_view bytes) {
  // Callers write "\x81" and a following A or B as two adjacent literals, because a hex escape
  // swallows every hex digit after it and "\x81AB" would be a single oversized escape.
  return text(bytes);
}

TEST(BytesAndTexts, ConvertUpToTheFirstZeroByte) {
  // What follows the first zero is lost: the five bytes give a two-byte text. The explicit lengths
  // are what carry the zeros into the views.
  EXPECT_EQ(bytes_to_text(byte_string(std::string_view("ab\0cd", 5))), text("ab"));
  EXPECT_EQ(bytes_to_text(byte_string(std::string_view("\0x", 2))), text());
  EXPECT_EQ(bytes_to_text(byte_string()), text());
  EXPECT_EQ(bytes_to_text(byte_string(std::string_view("\xB2\xE2"))), "测"_gbk);
  EXPECT_EQ(text_as_bytes("测试"_gbk), byte_string(std::string_view("\xB2\xE2\xCA\xD4")));
  EXPECT_EQ(text_as_bytes(text()), byte_string());
}

TEST(ByteLength, CountsBytesOfTextsAndByteStrings) {
  EXPECT_EQ(byte_length(text()), 0);
  // Two Chinese characters of two bytes each and one ASCII letter make 5.
  EXPECT_EQ(byte_length("线程a"_gbk), 5);
  // Zeros count in a byte string, although converting these bytes to a text would end at the first
  // one.
  EXPECT_EQ(byte_length(byte_string(std::string_view("\0\0\0", 3))), 3);
  EXPECT_EQ(byte_length(byte_string()), 0);
}

TEST(JoinTexts, PutsTextsOneAfterTheOther) {
  // Joining is called in two ways, with separate arguments here and with a braced list below.
  // Empty texts add nothing in either.
  EXPECT_EQ(join_texts(text("a"), text(), "秒"_gbk, text("b")), text("a") + "秒"_gbk + text("b"));
  EXPECT_EQ(join_texts({text("x"), text("y")}), text("xy"));
  EXPECT_EQ(join_texts({}), text());
  EXPECT_EQ(join_texts(text()), text());
}

struct cut_case {
  text source;
  std::int32_t n;
  text expected;
};

TEST(LeftPart, KeepsTheFirstBytes) {
  // A count of zero or less gives an empty text, and one past the end gives the whole text. The
  // first case keeps CF DF B3, the last byte being half of a character.
  const cut_case cases[] = {
      {"线程"_gbk, 3, raw("\xCF\xDF\xB3")},  // cuts the second character
      {text("abc"), 0, text()},
      {text("abc"), -1, text()},
      {text("abc"), int_min, text()},
      {text("abc"), 2, text("ab")},
      {text("abc"), 3, text("abc")},
      {text("abc"), int_max, text("abc")},
      {text(), 5, text()},
  };
  for (const auto& c : cases) EXPECT_EQ(left_part(c.source, c.n), c.expected) << c.n;
}

TEST(RightPart, KeepsTheLastBytes) {
  // Counting from the end, three of the bytes CF DF B3 CC leave DF B3 CC, which begins in the
  // middle of a character.
  const cut_case cases[] = {
      {"线程"_gbk, 3, raw("\xDF\xB3\xCC")}, {text("abc"), 0, text()},
      {text("abc"), int_min, text()},       {text("abc"), 1, text("c")},
      {text("abc"), 3, text("abc")},        {text("abc"), int_max, text("abc")},
  };
  for (const auto& c : cases) EXPECT_EQ(right_part(c.source, c.n), c.expected) << c.n;
}

struct middle_case {
  std::int32_t start;
  std::int32_t n;
  const char* expected;
};

TEST(MiddlePart, CutsFromAPositionAndStopsAtTheEnd) {
  // A start below 1 gives an empty text; it is not moved up to 1, as searching and replacing do.
  // With start 1 and int_max the sum of both passes the int32 range, so this case fails if the end
  // is computed that way.
  const middle_case cases[] = {
      {0, 2, ""},          {2, 10, "bc"},    {1, 1, "a"},
      {3, 1, "c"},         {4, 1, ""},       {2, 0, ""},
      {2, -1, ""},         {-5, 2, ""},      {int_min, int_max, ""},
      {1, int_max, "abc"}, {int_max, 1, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(middle_part(text("abc"), c.start, c.n), text(c.expected)) << c.start << "," << c.n;
  }
}

struct search_case {
  text source;
  text sought;
  // An absent start searches from the first byte, and so does any start below 1.
  std::optional<std::int32_t> start;
  bool ignore_case;
  std::int32_t expected;
};

TEST(SearchText, FindsTheFirstOccurrenceThatBeginsACharacter) {
  // The answer counts from the front of the whole text, not from the start given: "c" sought in
  // "abcabc" from 4 is found at 6. In the Chinese case five two-byte characters fill bytes 1 to 10
  // and "12" fills 11 and 12, so "&" is at 13. Not found is -1.
  const search_case cases[] = {
      {text("abcabc"), text("c"), 4, false, 6},
      {text("abcabc"), text("c"), std::nullopt, false, 3},
      {text("ABC"), text("b"), std::nullopt, true, 2},
      {text("ABC"), text("b"), std::nullopt, false, -1},
      {text("abc"), text(), std::nullopt, false, 1},
      {text(), text(), std::nullopt, false, -1},
      // An empty sought text answers 1 whatever the start, while the range is not empty.
      {text("abc"), text(), 3, false, 1},
      {text("abc"), text(), 4, false, -1},
      {"今天访问：12&"_gbk, text("&"), std::nullopt, false, 13},
      {"今天访问：12&"_gbk, "访问"_gbk, std::nullopt, false, 5},
      // "\x81" + "A" is one character: the "A" inside it is never found...
      {raw("\x81"
           "AB"),
       text("A"), std::nullopt, false, -1},
      {raw("\x81"
           "AB"),
       text("AB"), std::nullopt, false, -1},
      {raw("\x81"
           "AB"),
       text("B"), std::nullopt, false, 3},
      // ...unless the walk begins on it, since it starts at the given position.
      {raw("\x81"
           "AB"),
       text("A"), 2, false, 2},
      // Case folding applies to every compared byte, second bytes included.
      {raw("\x81"
           "a"),
       raw("\x81"
           "A"),
       std::nullopt, true, 1},
      {raw("\x81"
           "a"),
       raw("\x81"
           "A"),
       std::nullopt, false, -1},
      // Half a character at the end is never a match.
      {raw("a\xB0"), raw("\xB0"), std::nullopt, false, -1},
      {text("abc"), text("abcd"), std::nullopt, false, -1},
      {text("abc"), text("abc"), std::nullopt, false, 1},
      {text("abc"), text("a"), 0, false, 1},
      {text("abc"), text("a"), -3, false, 1},
      {text("abc"), text("a"), int_min, false, 1},
      {text("abc"), text("a"), int_max, false, -1},
      {text("abc"), text("c"), 3, false, 3},
      {text("abc"), text("c"), 4, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search_text(c.source, c.sought, c.start, c.ignore_case), c.expected)
        << c.source.bytes() << " / " << c.sought.bytes();
  }
}

struct range_case {
  const char* source;
  std::int32_t start;
  std::int32_t n;
  // An absent replacement and an empty one both just delete.
  std::optional<text> replacement;
  const char* expected;
};

TEST(ReplaceRange, DeletesThenInserts) {
  // For "abcdef", 2, 3 the bytes "bcd" go and X takes their place, giving "aXef". A start below 1
  // counts as 1, and one past the end appends. A negative count deletes nothing.
  const range_case cases[] = {
      {"abcdef", 2, 3, text("X"), "aXef"},
      {"abc", 10, 2, text("X"), "abcX"},
      {"abc", 2, 0, text("X"), "aXbc"},
      {"abc", 2, 5, std::nullopt, "a"},
      {"abc", 2, 5, text(), "a"},
      {"abc", 0, 1, text("X"), "Xbc"},
      {"abc", int_min, int_min, std::nullopt, "abc"},
      {"abc", 1, int_max, text("XY"), "XY"},
      {"abc", int_max, int_max, text("X"), "abcX"},
      {"", 1, 1, text("X"), "X"},
      {"", 1, 1, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_range(text(c.source), c.start, c.n, c.replacement), text(c.expected))
        << c.source << "," << c.start << "," << c.n;
  }
}

struct occurrences_case {
  text source;
  text old_text;
  std::optional<text> new_text;
  std::optional<std::int32_t> start;
  std::optional<std::int32_t> count;
  bool case_sensitive;
  text expected;
};

TEST(ReplaceOccurrences, ReplacesLeftToRightWithoutOverlap) {
  // Stands for an absent start in one column and an absent count in the other: from the beginning,
  // and without a limit.
  const auto all = std::nullopt;
  // After a match the walk goes on behind it and does not look at the inserted text again, so
  // "aaa" with "aa" gives "ba", and replacing "a" with "aa" ends. A negative count means no limit,
  // while 0 replaces nothing. What lies before the start is kept: from 3, "ababab" becomes "abXX".
  // An empty old text changes nothing.
  const occurrences_case cases[] = {
      {text("aaa"), text("aa"), text("b"), all, all, true, text("ba")},
      {text("aaaa"), text("a"), text("aa"), all, all, true, text("aaaaaaaa")},
      {text("xAbyab"), text("ab"), text(), 1, all, true, text("xAby")},
      {text("xAbyab"), text("ab"), text(), 1, all, false, text("xy")},
      {text("xAbyab"), text("ab"), std::nullopt, all, all, false, text("xy")},
      {text("ababab"), text("ab"), text("X"), all, 1, true, text("Xabab")},
      {text("ababab"), text("ab"), text("X"), all, 2, true, text("XXab")},
      {text("ababab"), text("ab"), text("X"), all, -1, true, text("XXX")},
      {text("ababab"), text("ab"), text("X"), all, int_min, true, text("XXX")},
      {text("ababab"), text("ab"), text("X"), all, 0, true, text("ababab")},
      {text("ababab"), text("ab"), text("X"), 3, all, true, text("abXX")},
      {text("ababab"), text("ab"), text("X"), 2, all, true, text("abXX")},
      {text("ababab"), text("ab"), text("X"), 0, all, true, text("XXX")},
      {text("ababab"), text("ab"), text("X"), int_min, all, true, text("XXX")},
      {text("ababab"), text("b"), text("X"), 6, all, true, text("ababaX")},
      {text("ababab"), text("b"), text("X"), 7, all, true, text("ababab")},
      {text("ababab"), text("b"), text("X"), int_max, all, true, text("ababab")},
      {text("abc"), text(), text("X"), all, all, true, text("abc")},
      {text(), text("a"), text("X"), all, all, true, text()},
      {"价格5元"_gbk, text("5"), text("10"), all, all, true, "价格10元"_gbk},
      {"#引号a#引号"_gbk, "#引号"_gbk, text("\""), all, all, true, text("\"a\"")},
      // Matches only where a character begins: the "AB" inside "\x81" "A" + "B" stays.
      {raw("\x81"
           "AB"),
       text("AB"), text("X"), all, all, true,
       raw("\x81"
           "AB")},
      // A lead byte that ends the text is dropped while the walk still runs...
      {raw("a\xB0"), text("b"), text("X"), all, all, true, text("a")},
      // ...and kept when the walk has already stopped for want of bytes.
      {raw("a\xB0"), text("xy"), text("X"), all, all, true, raw("a\xB0")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        replace_occurrences(c.source, c.old_text, c.new_text, c.start, c.count, c.case_sensitive),
        c.expected)
        << c.source.bytes() << " / " << c.old_text.bytes();
  }
}

TEST(TrimSpaces, RemovesAsciiAndIdeographicSpacesAtBothEnds) {
  // Only source and expected are read here; n is a filler. Tabs stay, since just the two kinds of
  // space are trimmed. Half a character at the end is dropped first, which is why "a \xA1" also
  // loses its space.
  const cut_case cases[] = {
      {"　a 　"_gbk, 0, text("a")},
      {text("\ta"), 0, text("\ta")},
      {text("  a b  "), 0, text("a b")},
      {text("   "), 0, text()},
      {"　　"_gbk, 0, text()},
      {text(), 0, text()},
      {"　测试　"_gbk, 0, "测试"_gbk},
      {raw("a\xB0"), 0, text("a")},
      {raw("a \xA1"), 0, text("a")},
      // The space is the second byte of a character here, not a space.
      {raw("\x81 "), 0, raw("\x81 ")},
      {raw(" \xA1\xB0\xA1"), 0, raw("\xA1\xB0")},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_spaces(c.source), c.expected) << c.source.bytes();
}

TEST(LowerAscii, LowersOnlyOneByteLetters) {
  EXPECT_EQ(lower_ascii("ABC测试"_gbk), text("abc") + "测试"_gbk);
  // The A after 0x81 is the second byte of a character and stays, whereas the B after it stands
  // alone and is lowered. Case-blind searching differs, as it folds second bytes too.
  EXPECT_EQ(lower_ascii(raw("A\x81"
                            "AB")),
            raw("a\x81"
                "Ab"));
  // "@" and "[" are the neighbours of A and Z in ASCII, so they catch a range that is one too
  // wide.
  EXPECT_EQ(lower_ascii(text("Internet Explorer_Server 1@Z[")),
            text("internet explorer_server 1@z["));
  // A lone lead byte at the end is kept here, unlike in trimming.
  EXPECT_EQ(lower_ascii(raw("A\xB0")), raw("a\xB0"));
  EXPECT_EQ(lower_ascii(text()), text());
}

TEST(SpaceText, MakesNSpaces) {
  EXPECT_EQ(space_text(3), text("   "));
  EXPECT_EQ(space_text(0), text());
  EXPECT_EQ(space_text(-4), text());
  EXPECT_EQ(space_text(int_min), text());
}

struct compare_case {
  text a;
  text b;
  bool case_sensitive;
  int sign;
};

TEST(CompareTexts, OrdersByUnsignedBytes) {
  // The first differing byte decides, and a text that is the beginning of the other sorts first.
  // The fold direction shows in "_" against "a": 0x5F is below 0x61 but would be above an
  // upper-case 0x41. Signed bytes would put 0x81 before "a".
  const compare_case cases[] = {
      {text("8"), text("8"), true, 0},
      {text("8"), text("08"), true, 1},
      {text("8 "), text("8"), true, 1},
      {text("a"), text("A"), true, 1},
      {text("a"), text("A"), false, 0},
      {text("Internet Explorer_Server"), text("internet explorer_server"), true, -1},
      {text("Internet Explorer_Server"), text("internet explorer_server"), false, 0},
      {text(), text(""), true, 0},
      {text(), text("a"), true, -1},
      {text(), text("a"), false, -1},
      {text("a"), text(), true, 1},
      {text("abc"), text("abd"), true, -1},
      {text("ab"), text("abc"), true, -1},
      {raw("\x81"), text("a"), true, 1},  // high bytes sort after ASCII
      {"测试"_gbk, "测试"_gbk, false, 0},
      {text("_"), text("a"), false, -1},  // letters fold to lower case
  };
  for (const auto& c : cases) {
    const std::int32_t result = compare_texts(c.a, c.b, c.case_sensitive);
    // Reduces the result to -1, 0 or 1, because only its sign is checked and its size is left
    // open.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a.bytes() << " / " << c.b.bytes();
  }
}

}  // namespace
}  // namespace talmeric
