/*
 * Checks the two text conversions at the widget boundary with tables of cases: code page 936 bytes
 * decoded to a QString, and a QString cut to a number of UTF-16 units.
 */
#include "app/widget_text.h"

#include <gtest/gtest.h>

#include "text/gbk_literal.h"

namespace talmeric {
namespace {

TEST(WidgetText, DecodesCodePage936AtTheWidgetBoundary) {
  struct decode_case {
    text bytes;
    QString shown;
  };
  const decode_case cases[] = {
      {text(), QString()},
      {text("CPU 8"), QStringLiteral("CPU 8")},
      {"当前使用人数："_gbk, QString::fromUtf8("当前使用人数：")},
      {text("\x80"), QString(QChar(0x20AC))},  // the euro sign of code page 936
      // A lead byte with nothing after it.
      {text("a\x81"), QStringLiteral("a") + QChar(QChar::ReplacementCharacter)},
  };
  for (const decode_case& c : cases) EXPECT_EQ(to_qstring(c.bytes), c.shown) << c.bytes.bytes();
}

TEST(WidgetText, LeadingUnitsNeverSplitACharacter) {
  // U+1D7D8 lies outside the basic plane, so QString stores it as two units, a surrogate pair.
  const QString pair = QString::fromUcs4(U"\U0001D7D8");
  struct leading_case {
    QString value;
    qsizetype units;
    QString start;
  };
  // "a" plus the pair is 3 units: asking for 2 would cut the pair, so just "a" comes back, while 3
  // keeps both. Asking for 5 of "abc" returns all of it.
  const leading_case cases[] = {
      {QStringLiteral("abc"), 5, QStringLiteral("abc")},
      {QStringLiteral("abc"), 2, QStringLiteral("ab")},
      {QStringLiteral("a") + pair, 2, QStringLiteral("a")},
      {QStringLiteral("a") + pair, 3, QStringLiteral("a") + pair},
      {pair, 0, QString()},
  };
  for (const leading_case& c : cases) {
    EXPECT_EQ(leading_units(c.value, c.units), c.start) << c.units;
  }
}

}  // namespace
}  // namespace talmeric
