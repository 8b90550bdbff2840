// Long captions on the labels: a left-aligned label is given only the start that covers
// its width, while the control model keeps the caption whole.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <memory>

#include "app/label_widgets.h"
#include "app_test_application.h"

namespace talmeric {
namespace {

std::string digits(std::size_t count) {
  std::string out;
  for (std::size_t k = 0; k < count; ++k) out += static_cast<char>('0' + (k + 1) % 10);
  return out;
}

class LabelCaption : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app_test_application(false);
    parent = std::make_unique<QWidget>();
  }
  std::unique_ptr<QWidget> parent;
};

TEST_F(LabelCaption, LeftAlignedLabelGetsTheStartThatCoversItsWidth) {
  QLabel* label = make_label(control::标签34, parent.get());
  ASSERT_EQ(label->width(), 208);
  const std::string count = digits(100000);
  show_caption(*label, text(count));
  const QString shown = label->text();
  EXPECT_TRUE(QString::fromLatin1(count.c_str()).startsWith(shown));
  EXPECT_GT(label->fontMetrics().horizontalAdvance(shown), label->width());
  EXPECT_LT(shown.size(), 1000);
}

TEST_F(LabelCaption, ShortCaptionsAndCentredLabelsAreShownWhole) {
  struct caption_case {
    control label;
    std::string caption;
  };
  const caption_case cases[] = {
      {control::标签34, "37"},
      {control::标签34, digits(60)},
      {control::标签34, ""},
      // Centred: the middle of a wide caption shows, so it is given whole.
      {control::标签13, digits(3000)},
  };
  for (const caption_case& c : cases) {
    QLabel* label = make_label(c.label, parent.get());
    show_caption(*label, text(c.caption));
    EXPECT_EQ(label->text(), QString::fromLatin1(c.caption.c_str())) << c.caption.size();
  }
}

TEST_F(LabelCaption, CutNeverSplitsACharacterAndHasACeiling) {
  const QFontMetrics metrics(QFont{});
  // Characters outside the basic plane, two code units each: the cut keeps pairs whole.
  // One narrow character first, so that a cut at an even length would split a pair.
  QString wide = QStringLiteral("a");
  for (int k = 0; k < 5000; ++k) wide += QString::fromUcs4(U"\U0001D7D8");
  const QString start = visible_start(wide, metrics, 208);
  ASSERT_FALSE(start.isEmpty());
  EXPECT_FALSE(start.back().isHighSurrogate());
  EXPECT_EQ(start.size() % 2, 1);
  EXPECT_TRUE(wide.startsWith(start));
  // Characters of no width never reach the width: the ceiling ends the measuring.
  const QString invisible(100000, QChar(0x200B));
  EXPECT_EQ(visible_start(invisible, metrics, 208).size(), max_drawn_caption_units);
}

}  // namespace
}  // namespace talmeric
