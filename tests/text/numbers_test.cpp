/*
 * Tests the conversions between text and numbers in both directions, mostly as tables of input and
 * expected result run through a loop. The writers must give exact digits. The readers take the
 * number at the front of the text and answer 0 when there is none, so malformed input is not an
 * error. The remaining tests cover narrowing a double to 32 bits and folding full-width
 * characters, which the readers' full-width cases exercise too.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tests/support/print_text.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

TEST(FormatInteger, WritesPlainDecimalDigits) {
  EXPECT_EQ(format_integer(0), text("0"));
  EXPECT_EQ(format_integer(2844), text("2844"));
  EXPECT_EQ(format_integer(-7), text("-7"));
  EXPECT_EQ(format_integer(std::numeric_limits<std::int32_t>::min()), text("-2147483648"));
  EXPECT_EQ(format_integer(std::numeric_limits<std::int32_t>::max()), text("2147483647"));
  EXPECT_EQ(format_integer(parse_integer(text("0012"))), text("12"));
}

struct double_case {
  double value;
  const char* expected;
};

TEST(FormatDouble, FollowsThirteenSignificantDigitsWithThreeDigitExponent) {
  // A value is rounded to 13 significant digits before its form is chosen. Exponents from -4 to 12
  // give plain digits, so 0.0001 stays as it is while 0.00001 becomes 1e-005 and 1e13 becomes
  // 1e+013. Trailing zeros are dropped, and the exponent has at least three digits.
  const double_case cases[] = {
      {2844.0, "2844"},
      {2922.0, "2922"},
      {10805.0, "10805"},
      {3.422, "3.422"},
      {0.016, "0.016"},
      {0.5, "0.5"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333"},
      {2.0 / 3.0, "0.6666666666667"},
      {0.0001, "0.0001"},
      {0.00001, "1e-005"},
      {0.000025, "2.5e-005"},
      {10000000000000.0, "1e+013"},
      {9999999999999.0, "9999999999999"},
      // Rounds up to 13 digits first, which moves it into exponent form.
      {9999999999999.5, "1e+013"},
      {123456789012345.0, "1.234567890123e+014"},
      {1e100, "1e+100"},
      {-1.5e-300, "-1.5e-300"},
      {2147483647.0, "2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), text(c.expected)) << c.expected;
  }
}

TEST(FormatBoolean, WritesTrueAndFalseInChinese) {
  EXPECT_EQ(format_boolean(true), "真"_gbk);
  EXPECT_EQ(format_boolean(false), "假"_gbk);
}

struct integer_case {
  text source;
  std::int32_t expected;
};

TEST(ParseInteger, ReadsTheLeadingIntegerWithWrapAround) {
  // Leading whitespace is skipped, then one sign may stand directly before the digits, so "- 5"
  // and "--7" give 0. Too large a value keeps its low 32 bits: 99999999999 - 23 * 4294967296 =
  // 1215752191.
  const integer_case cases[] = {
      {text("2844"), 2844},
      {text(" 42abc"), 42},
      {"－１２"_gbk, -12},
      {"　３"_gbk, 3},  // ideographic space folds to a space and is skipped
      {text(""), 0},
      {text("abc"), 0},
      {text("- 5"), 0},
      {text("+7"), 7},
      {text("--7"), 0},
      {text("\t\n\v\f\r 9"), 9},
      {text("0012"), 12},
      {text("12.9"), 12},
      {text("2147483647"), 2147483647},
      {text("2147483648"), std::numeric_limits<std::int32_t>::min()},
      {text("-2147483648"), std::numeric_limits<std::int32_t>::min()},
      {text("4294967297"), 1},
      {text("99999999999"), 1215752191},
      {text("123456789012345678901234567890"), static_cast<std::int32_t>(0x4E3F0AD2u)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_integer(c.source), c.expected) << c.source.bytes();
  }
}

TEST(ParseInteger, ReadsBackWholeNumbersWrittenByFormatDouble) {
  // Each value here has at most ten digits and so is written without an exponent. From 1e13 on the
  // round trip would break: "1e+013" reads back as 1, because the integer reader stops at the
  // letter.
  for (double value : {0.0, 1.0, 2844.0, 40000.0, 2147483647.0, -2147483648.0}) {
    EXPECT_EQ(parse_integer(format_double(value)), static_cast<std::int32_t>(value));
  }
}

struct number_case {
  text source;
  double expected;
};

TEST(ParseNumber, ReadsTheLeadingDecimalNumber) {
  // Digits are needed on only one side of the point, and D marks an exponent just as E does. For
  // "-.5e-1" the result is -0.5 * 0.1 = -0.05.
  const number_case cases[] = {
      {text("25"), 25.0},
      {"８０"_gbk, 80.0},
      {"１．５"_gbk, 1.5},
      {text("3.5e2"), 350.0},
      {text("1d3"), 1000.0},
      {text("2D2"), 200.0},
      {text("1E-2"), 0.01},
      {text("x1"), 0.0},
      {text(""), 0.0},
      {text("."), 0.0},
      {text("-"), 0.0},
      {text(".5"), 0.5},
      {text("5."), 5.0},
      {text("-.5e-1"), -0.05},
      {text("+3"), 3.0},
      {text(" \t2.5x"), 2.5},
      {text("1.2.3"), 1.2},
      {text("1e"), 1.0},  // an exponent letter without digits is not part of the number
      {text("1e+"), 1.0},
      {text("7e+x"), 7.0},
      {text("8080/"), 8080.0},
      {text("1e-400"), 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(parse_number(c.source), c.expected) << c.source.bytes();
  }
}

TEST(ParseNumber, OverflowGivesAnInfinityOfTheRightSign) {
  EXPECT_EQ(parse_number(text("1e400")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_number(text("-1e999999999999999999")), -std::numeric_limits<double>::infinity());
  // A zero mantissa stays zero whatever the exponent, so an overflow rule that looked at the
  // exponent alone would fail here.
  EXPECT_EQ(parse_number(text("0e999999999999999999")), 0.0);
}

TEST(ParseNumber, ReadsVeryLongDigitRuns) {
  EXPECT_DOUBLE_EQ(parse_number(text(std::string(5000, '0') + "42")), 42.0);
  // The 1 stands in decimal place 5001, so the exponent 5001 brings it back to exactly 1.
  // Converting the mantissa alone first would underflow to 0 and lose it.
  EXPECT_DOUBLE_EQ(parse_number(text("0." + std::string(5000, '0') + "1e5001")), 1.0);
}

struct truncate_case {
  double value;
  std::int32_t expected;
};

TEST(TruncateToInt32, TruncatesThenKeepsTheLowBits) {
  const double inf = std::numeric_limits<double>::infinity();
  // The fraction is cut towards zero, then the low 32 bits are kept: 4294967297.5 becomes
  // 4294967297, which is 2^32 + 1 and gives 1. Infinities and NaN give 0.
  const truncate_case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {2147483648.0, std::numeric_limits<std::int32_t>::min()},
      {4294967297.5, 1},
      {9223372036854774784.0, -1024},  // the largest double below 2^63
      {9223372036854775808.0, 0},
      {-9223372036854775808.0, 0},
      {1e300, 0},
      {inf, 0},
      {-inf, 0},
      {std::nan(""), 0},
      {10000.0 / 0.0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_to_int32(c.value), c.expected) << c.value;
  }
}

TEST(FoldFullWidth, ReplacesFullWidthFormsAndDropsAHalfCharacter) {
  EXPECT_EQ(fold_full_width("ＡＢｃ１２！～　☆★"_gbk), text("ABc12!~ **"));
  EXPECT_EQ(fold_full_width("￣"_gbk), text("~"));
  EXPECT_EQ(fold_full_width("测试１"_gbk), "测试"_gbk + text("1"));
  // 0xB0 is a GBK lead byte with no second byte after it, so it is dropped, not copied.
  EXPECT_EQ(fold_full_width(text("a\xB0")), text("a"));
}

}  // namespace
}  // namespace talmeric
