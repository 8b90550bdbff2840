// The main window as built, checked against a copy of its control table written out
// here by hand: every one of the 51 controls with its kind, rectangle, visibility at
// start, caption and style. The window's own table is not consulted, so a slip in it
// shows here.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <string>

#include "app/image_button.h"
#include "app/main_window.h"
#include "app_test_application.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "platform/linux/windows/browser_control.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

// Builds one main window for the whole suite and compares its controls, by position, with
// control_table. Entry i of the table is paired with all_controls()[i]: the first test proves that
// names and order agree, and the second relies on that pairing when it looks up each widget or
// timer. look() turns the style number of a label row into the alignment, colour, height and face
// expected of it. Both tests only read the window, so they can share it and run in either order.
enum class kind { picture, button, label, edit, browser, timer };

// The rectangle is relative to the parent widget, because it is compared with QWidget::geometry():
// 图片框4 at (686, -1) is measured from the corner of 图片框1. Timer rows carry a rectangle too, but it
// is not compared with anything.
struct row {
  const char* name;
  kind kind_of;
  int left, top, width, height;
  // Compared through isVisibleTo(), so it means "would be seen if the window were shown". It is
  // not read for timers.
  bool shown;
  const char* caption;  // UTF-8; labels only
  int style;            // 1 to 4; labels only
};

// clang-format off
const row control_table[] = {
    {"图片框1", kind::picture, 0, 0, 736, 128, true, "", 0},
    {"图片框4", kind::picture, 686, -1, 48, 48, true, "", 0},  // within 图片框1
    {"按钮1", kind::button, 432, 392, 250, 50, true, "", 0},
    {"按钮2", kind::button, 432, 392, 250, 50, false, "", 0},
    {"标签32", kind::label, 8, 136, 304, 24, true, "", 1},
    {"标签33", kind::label, 8, 160, 304, 24, true, "", 1},
    {"标签35", kind::label, 8, 184, 96, 24, true, "当前使用人数：", 1},
    {"标签34", kind::label, 104, 184, 208, 24, true, "", 1},
    {"标签9", kind::label, 48, 232, 100, 16, true, "线程名", 2},
    {"标签10", kind::label, 160, 232, 100, 16, true, "状态", 2},
    {"标签11", kind::label, 272, 232, 100, 16, true, "得分", 3},
    {"标签1", kind::label, 48, 256, 100, 16, true, "线程1:", 2},
    {"标签5", kind::label, 160, 256, 100, 16, true, "准备就绪", 2},
    {"线程1得分", kind::label, 272, 256, 100, 16, true, "0", 3},
    {"标签2", kind::label, 48, 280, 100, 16, true, "线程2:", 2},
    {"标签6", kind::label, 160, 280, 100, 16, true, "准备就绪", 2},
    {"线程2得分", kind::label, 272, 280, 100, 16, true, "0", 3},
    {"标签3", kind::label, 48, 304, 100, 16, true, "线程3:", 2},
    {"标签7", kind::label, 160, 304, 100, 16, true, "准备就绪", 2},
    {"线程3得分", kind::label, 272, 304, 100, 16, true, "0", 3},
    {"标签4", kind::label, 48, 328, 100, 16, true, "线程4:", 2},
    {"标签8", kind::label, 160, 328, 100, 16, true, "准备就绪", 2},
    {"线程4得分", kind::label, 272, 328, 100, 16, true, "0", 3},
    {"标签14", kind::label, 48, 352, 100, 16, true, "线程5:", 2},
    {"标签15", kind::label, 160, 352, 100, 16, true, "准备就绪", 2},
    {"线程5得分", kind::label, 272, 352, 100, 16, true, "0", 3},
    {"标签25", kind::label, 48, 376, 100, 16, true, "线程6:", 2},
    {"标签22", kind::label, 160, 376, 100, 16, true, "准备就绪", 2},
    {"线程6得分", kind::label, 272, 376, 100, 16, true, "0", 3},
    {"标签26", kind::label, 48, 400, 100, 16, true, "线程7:", 2},
    {"标签23", kind::label, 160, 400, 100, 16, true, "准备就绪", 2},
    {"线程7得分", kind::label, 272, 400, 100, 16, true, "0", 3},
    {"标签27", kind::label, 48, 424, 100, 16, true, "线程8:", 2},
    {"标签24", kind::label, 160, 424, 100, 16, true, "准备就绪", 2},
    {"线程8得分", kind::label, 272, 424, 100, 16, true, "0", 3},
    {"标签31", kind::label, 448, 240, 100, 16, true, "CPU核心数:", 2},
    {"标签30", kind::label, 560, 240, 100, 16, true, "", 2},
    {"标签16", kind::label, 448, 264, 100, 16, true, "单线程得分:", 2},
    {"标签21", kind::label, 560, 264, 100, 16, true, "0", 2},
    {"标签17", kind::label, 448, 288, 100, 16, true, "双线程得分:", 2},
    {"标签20", kind::label, 560, 288, 100, 16, true, "0", 2},
    {"标签18", kind::label, 448, 312, 100, 16, true, "四线程得分:", 2},
    {"标签19", kind::label, 560, 312, 100, 16, true, "0", 2},
    {"标签28", kind::label, 448, 336, 100, 16, true, "八线程得分:", 2},
    {"标签29", kind::label, 560, 336, 100, 16, true, "0", 2},
    {"标签12", kind::label, 448, 360, 100, 16, true, "最终得分:", 2},
    {"标签13", kind::label, 560, 360, 100, 16, true, "0", 4},
    {"编辑框1", kind::edit, 792, 16, 184, 136, true, "", 0},
    {"超文本浏览框1", kind::browser, 792, 176, 240, 208, true, "", 0},
    {"时钟1", kind::timer, 392, 152, 26, 26, false, "", 0},
    {"时钟2", kind::timer, 448, 160, 26, 26, false, "", 0},
};
// clang-format on

struct style_look {
  // Only the horizontal part; the test adds Qt::AlignVCenter itself.
  Qt::Alignment horizontal;
  QColor colour;
  int pixel_height;
  // True when 宋体 must be the first family of the font, false when another must be first. False
  // does not forbid 宋体 further down the list.
  bool song;
};

// Style 4 is reached through default, and so would be a mistyped number, so label rows must carry
// 1 to 4. For example, 线程1得分 has style 3: centred, red, 16 pixels, 宋体 not first; style 4 differs
// from it only in the face.
style_look look(int style) {
  const QColor red(255, 0, 0);
  const QColor black(0, 0, 0);
  switch (style) {
    case 1:
      return {Qt::AlignLeft, red, 12, false};
    case 2:
      return {Qt::AlignHCenter, black, 16, true};
    case 3:
      return {Qt::AlignHCenter, red, 16, false};
    default:
      return {Qt::AlignHCenter, red, 16, true};
  }
}

class ControlTableTest : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget, so it is made first. The window then
  // lives between init_globals() and release_globals().
  static void SetUpTestSuite() {
    testing::app_test_application(true);
    init_globals();
    window_ = new main_window();
  }
  // Undoes the set-up in reverse: the window goes while the globals still exist.
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    release_globals();
  }

  // Static because googletest makes a new fixture object for each test, while the window has to
  // outlast them all.
  static main_window* window_;
};

main_window* ControlTableTest::window_ = nullptr;

// The counts are asserted first, so the loop may index both sequences up to the same end.
TEST_F(ControlTableTest, TheTableHasFiftyOneControlsInItsOrder) {
  ASSERT_EQ(std::size(control_table), 51u);
  ASSERT_EQ(all_controls().size(), std::size(control_table));
  for (std::size_t i = 0; i < std::size(control_table); ++i) {
    EXPECT_EQ(std::string(control_name(all_controls()[i])), control_table[i].name) << i;
  }
}

TEST_F(ControlTableTest, EveryControlIsBuiltAsTheTableSays) {
  // This test also runs when the order test has failed, so the loop stops at the shorter of the
  // two sequences.
  for (std::size_t i = 0; i < std::size(control_table) && i < all_controls().size(); ++i) {
    const row& expected = control_table[i];
    const control c = all_controls()[i];
    SCOPED_TRACE(expected.name);
    QWidget* widget = window_->widget_of(c);
    // Timers have no widget, so they must leave the loop body before the assertion below, which
    // would end the whole test on a null widget.
    if (expected.kind_of == kind::timer) {
      EXPECT_EQ(widget, nullptr);
      ASSERT_NE(window_->timer_of(c), nullptr);
      EXPECT_FALSE(window_->timer_of(c)->isActive());
      continue;
    }
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(),
              QRect(expected.left, expected.top, expected.width, expected.height));
    // The window is not shown in this suite, so isVisible() would be false for all controls;
    // isVisibleTo() leaves the window's own state out.
    EXPECT_EQ(widget->isVisibleTo(window_), expected.shown);
    // Pictures are QLabels as well. The cast gives null for the other kinds, so both cases that
    // use label assert it first.
    auto* label = qobject_cast<QLabel*>(widget);
    switch (expected.kind_of) {
      case kind::picture:
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->pixmap().isNull());
        // With scaled contents the pixmap fills the rectangle, so the picture's own size need not
        // match it.
        EXPECT_TRUE(label->hasScaledContents());
        break;
      case kind::button:
        EXPECT_NE(qobject_cast<image_button*>(widget), nullptr);
        break;
      case kind::edit:
        EXPECT_NE(qobject_cast<QPlainTextEdit*>(widget), nullptr);
        break;
      case kind::browser:
        // The browser control; its engine view is made once the event loop runs.
        EXPECT_NE(qobject_cast<browser_control*>(widget), nullptr);
        break;
      case kind::label: {
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(expected.caption));
        // The model holds captions in GBK while the widget holds UTF-16, so the one UTF-8 caption
        // is converted separately for each check.
        EXPECT_EQ(get_caption(c), detail::gbk_from_utf8_literal(expected.caption));
        const style_look want = look(expected.style);
        EXPECT_EQ(label->alignment(), want.horizontal | Qt::AlignVCenter);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), want.colour);
        EXPECT_EQ(label->font().pixelSize(), want.pixel_height);
        // value(0) gives an empty string for an empty list, so a font without families counts as
        // not led by 宋体.
        EXPECT_EQ(label->font().families().value(0) == QString::fromUtf8("宋体"), want.song);
        EXPECT_TRUE(label->font().bold());
        break;
      }
      // Timers have already left through continue; the case is here so that the switch names each
      // kind.
      case kind::timer:
        break;
    }
  }
  EXPECT_EQ(window_->widget_of(control::图片框4)->parentWidget(),
            window_->widget_of(control::图片框1));
}

}  // namespace
}  // namespace talmeric
