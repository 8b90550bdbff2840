/*
 * Checks two ways of cutting text: taking what lies between two markers, and taking what precedes
 * one marker. Two of the tests walk local tables and print the inputs when a row fails, since the
 * rows share one test. An empty result stands both for a missing marker and for nothing to cut
 * out, so the tables hold rows for both.
 */
#include "net/substring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/support/print_text.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

struct between_case {
  text source;
  text start_marker;
  text end_marker;
  std::int32_t start_position;
  // Opposite in sense to ignore_case in before_case: false here means that ASCII case is ignored.
  bool case_sensitive;
  text expected;
};

TEST(TextBetween, CutsBetweenTheFirstStartMarkerAndTheNextEndMarker) {
  // Both counters end in "&", so the row for 4567 passes only if the end marker is searched for
  // after its own label.
  const text counts = "今天访问：123&累计访问：4567&"_gbk;
  // With start position 5 the first "<b>" of "x<b>1</b><b>2</b>" is passed over and the second
  // gives "2"; a negative position acts like the beginning, and one past the end finds nothing. In
  // the last row the lead byte 81 takes the following "<" as its second byte, so the first "<b>"
  // is not seen and "y" results.
  const between_case cases[] = {
      {counts, "今天访问："_gbk, text("&"), 0, false, text("123")},
      {counts, "累计访问："_gbk, text("&"), 0, false, text("4567")},
      {counts, "昨天访问："_gbk, text("&"), 0, false, text()},
      {counts, "今天访问："_gbk, text("#"), 0, false, text()},
      {text("<b></b>"), text("<b>"), text("</b>"), 0, false, text()},
      {text("x<b>1</b><b>2</b>"), text("<b>"), text("</b>"), 0, false, text("1")},
      {text("x<b>1</b><b>2</b>"), text("<b>"), text("</b>"), 5, false, text("2")},
      {text("x<b>1</b><b>2</b>"), text("<b>"), text("</b>"),
       std::numeric_limits<std::int32_t>::max(), false, text()},
      {text("x<b>1</b>"), text("<b>"), text("</b>"), -7, false, text("1")},
      // The end marker is looked for only after the start marker.
      {text("a&b<x>c&"), text("<x>"), text("&"), 0, false, text("c")},
      {text("\"a\""), text("\""), text("\""), 0, false, text("a")},
      // ASCII case is ignored unless asked otherwise.
      {text("<b>x</b>"), text("<B>"), text("</B>"), 0, false, text("x")},
      {text("<b>x</b>"), text("<B>"), text("</b>"), 0, true, text()},
      {text("<B>x</b>"), text("<B>"), text("</b>"), 0, true, text("x")},
      {"在线:甲乙人"_gbk, "在线:"_gbk, "人"_gbk, 0, false, "甲乙"_gbk},
      {"在线:甲乙人"_gbk, "在綫:"_gbk, "人"_gbk, 0, false, text()},
      // "#引号" in a marker stands for a double quote.
      {text("value=\"42\""), "value=#引号"_gbk, "#引号"_gbk, 0, false, text("42")},
      {"在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>17</LABEL>人&nbsp;"_gbk,
       "在线:<LABEL style=#引号COLOR: yellow#引号 id=zxrsts>"_gbk, "</LABEL>人&nbsp;"_gbk, 0, false,
       text("17")},
      {"在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>17</LABEL>人&nbsp;"_gbk,
       "在线:<label style=\"color: yellow\" id=zxrsts>"_gbk, "</label>人&nbsp;"_gbk, 0, false,
       text("17")},
      // Empty markers: an empty end marker gives nothing, an empty start marker means
      // "from the beginning".
      {text("abc&d"), text("a"), text(), 0, false, text()},
      {text("abc&d"), text(), text("&"), 0, false, text("abc")},
      {text("abc&d"), text(), text("&"), 3, false, text("abc")},
      {text(), text(), text(), 0, false, text()},
      {text(), text("a"), text("b"), 0, false, text()},
      // Matches are found only where a character begins.
      {text("\x81<b>x</b><b>y</b>"), text("<b>"), text("</b>"), 0, false, text("y")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        text_between(c.source, c.start_marker, c.end_marker, c.start_position, c.case_sensitive),
        c.expected)
        << c.source.bytes() << " / " << c.start_marker.bytes() << " / " << c.end_marker.bytes();
  }
}

TEST(TextBetween, DefaultsIgnoreCaseFromTheBeginning) {
  // Each marker differs in case from the source, so both searches have to ignore case by default.
  EXPECT_EQ(text_between(text("<TD>9</td>"), text("<td>"), text("</TD>")), text("9"));
}

struct before_case {
  const char* source;
  const char* marker;
  std::int32_t start_position;
  bool ignore_case;
  const char* expected;
};

// The start position moves only the search, not the beginning of the result, and it counts from 1.
// In "a;b;c" position 2 is the first ";" and gives "a", while position 3 is past it and gives
// "a;b".
TEST(TextBefore, KeepsEverythingFromTheBeginningUpToTheMarker) {
  const before_case cases[] = {
      {"a=1; path=/", ";", 0, false, "a=1"},
      {";a", ";", 0, false, ""},
      {"abc", ";", 0, false, ""},
      {"a;b;c", ";", 3, false, "a;b"},
      {"a;b;c", ";", 2, false, "a"},
      {"a;b;c", ";", -5, false, "a"},
      {"a;b;c", ";", 6, false, ""},
      {"abXcd", "x", 0, false, ""},
      {"abXcd", "x", 0, true, "ab"},
      {"abc", "", 0, false, ""},
      {"", "", 0, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_before(text(c.source), text(c.marker), c.start_position, c.ignore_case),
              text(c.expected))
        << c.source << " / " << c.marker;
  }
}

}  // namespace
}  // namespace talmeric
