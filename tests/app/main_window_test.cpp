// The main window as created: every control of the table, their looks, the timers and
// the controls outside the visible area.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

#include "app/image_button.h"
#include "app/main_window.h"
#include "app/widget_text.h"
#include "app_test_application.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "form/window_layout.h"
#include "platform/linux/windows/browser_control.h"
#include "platform/linux/windows/window_registry.h"
#include "resources/pictures.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

// Changes one shared main window through the control model's functions, then reads the result from
// the Qt widgets and timers behind it. The model functions take a control, not a window; the tests
// reach the matching object with widget_of() or timer_of(). Expected positions and start captions
// come from layout_of() and initial_caption(), other values are written out in the tests. As the
// window lasts for the whole suite, a test that changes captions, button visibility or a timer
// sets them back at its end, because other tests check the starting state.
class MainWindowTest : public ::testing::Test {
 protected:
  // The application object must exist before any widget, and the window is created only after
  // init_globals().
  static void SetUpTestSuite() {
    testing::app_test_application(true);
    init_globals();
    window_ = new main_window();
  }
  // The window is destroyed before the globals are released, the reverse of the set-up.
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    release_globals();
  }

  // Gives null both for a control without a widget, such as a timer, and for a widget that is not
  // a QLabel.
  static QLabel* label(control c) { return qobject_cast<QLabel*>(window_->widget_of(c)); }

  // Shared by all tests of the suite; googletest creates a separate fixture object for each of
  // them.
  static main_window* window_;
};

main_window* MainWindowTest::window_ = nullptr;

TEST_F(MainWindowTest, WindowIsFixedWhiteAndTitled) {
  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8("CPU能力测试 TALMERIC"));
  EXPECT_EQ(window_->size(), QSize(window_client_width, window_client_height));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window_->palette().color(QPalette::Window), QColor(Qt::white));
  const QList<QSize> sizes = window_->windowIcon().availableSizes();
  // Each size must be present in the icon itself; an icon holding one large picture to be scaled
  // down would fail here.
  for (int size : {16, 32, 48, 64, 72, 96, 128}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  }
}

// Takes the rectangles from layout_of(), so it shows that the window follows its layout, not that
// the layout's numbers are right.
TEST_F(MainWindowTest, EveryDrawnControlSitsWhereTheTableSays) {
  for (control c : all_controls()) {
    const control_layout& layout = layout_of(c);
    QWidget* widget = window_->widget_of(c);
    if (layout.kind == control_kind::timer) {
      EXPECT_EQ(widget, nullptr) << control_name(c);
      ASSERT_NE(window_->timer_of(c), nullptr) << control_name(c);
      // Holds whichever test runs first, because the timer test leaves 时钟2 stopped.
      EXPECT_FALSE(window_->timer_of(c)->isActive()) << control_name(c);
      // A window timer keeps its period; a coarse Qt timer may drift by 5 %.
      EXPECT_EQ(window_->timer_of(c)->timerType(), Qt::PreciseTimer) << control_name(c);
      continue;
    }
    ASSERT_NE(widget, nullptr) << control_name(c);
    EXPECT_EQ(widget->geometry(), QRect(layout.left, layout.top, layout.width, layout.height))
        << control_name(c);
    // 按钮2 starts hidden under 按钮1. The button test swaps the two and swaps them back, which this
    // line depends on.
    EXPECT_EQ(widget->isVisibleTo(window_), c != control::按钮2) << control_name(c);
    const bool outside = c == control::编辑框1 || c == control::超文本浏览框1;
    // Everything else lies in the client area (图片框1 is one pixel wider than it, as
    // on Windows); the edit box and the browser lie beyond its right edge.
    const QRect in_window =
        widget->geometry().translated(widget->parentWidget()->mapTo(window_, QPoint(0, 0)));
    // in_window is the geometry moved by the parent's origin, so that a nested control such as
    // 图片框4 is judged by its place in the window and not in its parent.
    if (outside) {
      // Pixel columns inside run from 0 to window_client_width - 1, so a left edge equal to the
      // width is already outside.
      EXPECT_GE(in_window.left(), window_client_width) << control_name(c);
    } else {
      // QRect::right() is left + width - 1, so this limit allows one column past the edge. The
      // bottom limit below has the - 1 and allows no such overhang.
      EXPECT_LE(in_window.right(), window_client_width) << control_name(c);
      EXPECT_LE(in_window.bottom(), window_client_height - 1) << control_name(c);
      // 图片框4 starts at -1, one row above the top of the window.
      EXPECT_GE(in_window.top(), -1) << control_name(c);
    }
  }
  EXPECT_EQ(window_->widget_of(control::图片框4)->parentWidget(),
            window_->widget_of(control::图片框1));
}

TEST_F(MainWindowTest, LabelsStartWithTheirCaptionsAsPlainText) {
  for (control c : all_controls()) {
    if (layout_of(c).kind != control_kind::label) continue;
    QLabel* shown = label(c);
    ASSERT_NE(shown, nullptr) << control_name(c);
    // The caption comes from the model as GBK text and is converted before the comparison.
    EXPECT_EQ(shown->text(), to_qstring(initial_caption(c))) << control_name(c);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText) << control_name(c);
    EXPECT_FALSE(shown->wordWrap()) << control_name(c);
    EXPECT_EQ(shown->palette().color(QPalette::Window), QColor(Qt::white)) << control_name(c);
    // The white Window colour checked above is painted by the label only when it fills its own
    // background.
    EXPECT_TRUE(shown->autoFillBackground()) << control_name(c);
    EXPECT_TRUE(shown->font().bold()) << control_name(c);
    // bold() is true for any weight above Medium, so DemiBold would pass it; this pins the exact
    // weight.
    EXPECT_EQ(shown->font().weight(), QFont::Bold) << control_name(c);
  }
  EXPECT_EQ(label(control::标签5)->text(), QString::fromUtf8("准备就绪"));
  EXPECT_EQ(label(control::线程8得分)->text(), "0");
  // These four have no start caption. The caption test writes to 标签32 and 标签34 and must empty them
  // again for this to hold.
  for (control c : {control::标签30, control::标签32, control::标签33, control::标签34}) {
    EXPECT_TRUE(label(c)->text().isEmpty()) << control_name(c);
  }
}

// Looks expected of a label. song says whether 宋体 has to be the first family, not whether it is in
// the list at all.
struct style_case {
  control label;
  Qt::Alignment horizontal;
  QColor colour;
  int pixel_height;
  bool song;
};

// Samples seven labels that between them cover four different looks; for instance 标签11 and 标签13
// differ only in whether 宋体 comes first.
TEST_F(MainWindowTest, LabelStylesGiveAlignmentColourHeightAndFace) {
  const style_case cases[] = {
      {control::标签32, Qt::AlignLeft, QColor(255, 0, 0), 12, false},
      {control::标签35, Qt::AlignLeft, QColor(255, 0, 0), 12, false},
      {control::标签9, Qt::AlignHCenter, QColor(0, 0, 0), 16, true},
      {control::标签30, Qt::AlignHCenter, QColor(0, 0, 0), 16, true},
      {control::线程1得分, Qt::AlignHCenter, QColor(255, 0, 0), 16, false},
      {control::标签11, Qt::AlignHCenter, QColor(255, 0, 0), 16, false},
      {control::标签13, Qt::AlignHCenter, QColor(255, 0, 0), 16, true},
  };
  for (const style_case& expected : cases) {
    QLabel* shown = label(expected.label);
    SCOPED_TRACE(std::string(control_name(expected.label)));
    // Vertical centring is common to all the cases, so it is added here and left out of the table.
    EXPECT_EQ(shown->alignment(), expected.horizontal | Qt::AlignVCenter);
    EXPECT_EQ(shown->palette().color(QPalette::WindowText), expected.colour);
    EXPECT_EQ(shown->font().pixelSize(), expected.pixel_height);
    const QStringList families = shown->font().families();
    EXPECT_EQ(families.value(0) == QString::fromUtf8("宋体"), expected.song);
    // Fallbacks that exist on Linux systems are always listed.
    EXPECT_TRUE(families.contains("WenQuanYi Zen Hei"));
    EXPECT_TRUE(families.contains("AR PL UMing CN"));
  }
}

TEST_F(MainWindowTest, ButtonsShareOneRectangleAndShowOnlyTheirPictures) {
  auto* start = qobject_cast<image_button*>(window_->widget_of(control::按钮1));
  auto* busy = qobject_cast<image_button*>(window_->widget_of(control::按钮2));
  ASSERT_NE(start, nullptr);
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(start->geometry(), QRect(432, 392, 250, 50));
  // The two lie exactly on top of each other, so showing one and hiding the other looks like a
  // single button changing its picture.
  EXPECT_EQ(busy->geometry(), start->geometry());
  EXPECT_TRUE(start->text().isEmpty());
  EXPECT_TRUE(busy->text().isEmpty());
  EXPECT_EQ(start->picture().size(), QSize(250, 50));
  EXPECT_EQ(busy->picture().size(), QSize(250, 50));
  // StrongFocus lets the button take the focus both by Tab and by a click.
  EXPECT_EQ(start->focusPolicy(), Qt::StrongFocus);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(busy->isEnabled());

  // Visibility is changed through the model, and the widgets are expected to follow at once,
  // without the event loop running in between.
  set_visible(control::按钮1, false);
  set_visible(control::按钮2, true);
  EXPECT_FALSE(start->isVisibleTo(window_));
  EXPECT_TRUE(busy->isVisibleTo(window_));
  busy->click();  // 按钮2 has no handler: nothing changes
  EXPECT_TRUE(busy->isVisibleTo(window_));
  // Restores the starting state, which the layout test checks on the same window.
  set_visible(control::按钮1, true);
  set_visible(control::按钮2, false);
  EXPECT_TRUE(start->isVisibleTo(window_));
  EXPECT_FALSE(busy->isVisibleTo(window_));
}

// A QPixmap that fails to load has size 0 x 0, so comparing the size also proves that the picture
// was found and decoded.
TEST_F(MainWindowTest, PicturesAreCompiledIn) {
  EXPECT_EQ(QPixmap(banner_picture_path()).size(), QSize(728, 128));
  EXPECT_EQ(QPixmap(emblem_picture_path()).size(), QSize(48, 48));
  EXPECT_EQ(QPixmap(start_picture_path()).size(), QSize(250, 50));
  EXPECT_EQ(QPixmap(busy_picture_path()).size(), QSize(250, 50));
  for (int size : window_icon_sizes) {
    EXPECT_EQ(QPixmap(window_icon_path(size)).size(), QSize(size, size)) << size;
  }
}

TEST_F(MainWindowTest, CaptionsAreShownAsPlainTextOnOneLine) {
  // The tags must appear as typed; a label that detected rich text would show a bold 12.
  set_caption(control::标签34, text("<b>12</b>"));
  EXPECT_EQ(label(control::标签34)->text(), "<b>12</b>");
  set_caption(control::标签32, "今日已使用[3\r\n次]"_gbk);
  // CR and LF each become one space, which gives the two spaces here and keeps the label on one
  // line. The model, read below, still returns the caption with its line break.
  EXPECT_EQ(label(control::标签32)->text(), QString::fromUtf8("今日已使用[3  次]"));
  EXPECT_EQ(get_caption(control::标签32), "今日已使用[3\r\n次]"_gbk);
  // Both labels start empty and are compared with their start captions elsewhere in the suite.
  set_caption(control::标签34, text());
  set_caption(control::标签32, text());
}

TEST_F(MainWindowTest, TimerPeriodRestartsOnlyOnChangeAndNegativeStops) {
  QTimer* timer = window_->timer_of(control::时钟2);
  set_timer_period(control::时钟2, 1000);
  ASSERT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  QSignalSpy ticks(timer, &QTimer::timeout);
  // Lets more than 300 of the 1000 ms pass first. A restart would then put the remaining time back
  // to about 1000, well clear of the 700 checked next.
  ASSERT_TRUE(testing::process_events_until([&] { return timer->remainingTime() < 700; }));
  // The same period again: not restarted, the first tick stays where it was.
  set_timer_period(control::时钟2, 1000);
  EXPECT_LT(timer->remainingTime(), 700);
  // A different period restarts it.
  set_timer_period(control::时钟2, 60);
  EXPECT_EQ(timer->interval(), 60);
  EXPECT_GT(timer->remainingTime(), 0);
  // Waiting for two ticks shows that the timer repeats; a single-shot timer would stop after the
  // first.
  ASSERT_TRUE(testing::process_events_until([&] { return ticks.count() >= 2; }));
  // A negative period stops it like 0.
  set_timer_period(control::时钟2, -5);
  EXPECT_FALSE(timer->isActive());
  // The model reports the period in force, 0 for a stopped timer, and not the -5 that was written.
  EXPECT_EQ(timer_period(control::时钟2), 0);
  // Setting 0 on a timer that is already stopped must change nothing, and it leaves 时钟2 inactive
  // for the layout test.
  set_timer_period(control::时钟2, 0);
  EXPECT_FALSE(timer->isActive());
}

TEST_F(MainWindowTest, EditBoxKeepsExactlyWhatWasWritten) {
  auto* edit = qobject_cast<QPlainTextEdit*>(window_->widget_of(control::编辑框1));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // With both scroll bars off, text longer than the box gives no visible sign of it.
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Mixes CR LF with a bare LF and ends in an empty line, so that changing or trimming line ends
  // anywhere on the way would show in the comparison.
  const text written = "在线:<LABEL>7</LABEL>人\r\n第二行\n\r\n"_gbk;
  set_edit_content(control::编辑框1, written);
  EXPECT_EQ(get_edit_content(control::编辑框1), written);
  // Only a part is looked for, because the Qt document stores line breaks in its own form and does
  // not give back the CR LF that was written.
  EXPECT_TRUE(edit->toPlainText().contains(QString::fromUtf8("第二行")));
  set_edit_content(control::编辑框1, text());
  EXPECT_TRUE(get_edit_content(control::编辑框1).empty());
  EXPECT_TRUE(edit->toPlainText().isEmpty());
}

// The count's tick writes the box every second, mostly the same text: the box is set
// again only when what it holds differs, including after the user typed into it.
TEST_F(MainWindowTest, EditBoxIsSetAgainOnlyWhenItsTextDiffers) {
  auto* edit = qobject_cast<QPlainTextEdit*>(window_->widget_of(control::编辑框1));
  ASSERT_NE(edit, nullptr);
  const text count = "在线:<LABEL>7</LABEL>人&nbsp;"_gbk;
  set_edit_content(control::编辑框1, count);
  // The revision moves on when the document is edited, so an unchanged number shows that the
  // second write did not touch the box.
  const int revision = edit->document()->revision();
  set_edit_content(control::编辑框1, count);
  EXPECT_EQ(edit->document()->revision(), revision);

  // Changes the widget behind the model's back, as a user would. The next write repeats the last
  // text written, so it takes effect only if it is compared with what the box holds now.
  edit->appendPlainText(QStringLiteral("typed"));
  set_edit_content(control::编辑框1, count);
  EXPECT_EQ(edit->toPlainText(), to_qstring(count));

  // Each step starts from the text the step before left. The bytes A1 A1 are U+3000 in GBK, and
  // the next step differs only in having a plain space there, so a comparison that took all blanks
  // as equal would skip it. The literal is split because the b would otherwise be read as another
  // hex digit.
  const struct {
    text written;
    QString held;
  } steps[] = {
      {text("a\xA1\xA1"
            "b"),
       QString::fromUtf8("a\u3000b")},
      {text("a b"), QStringLiteral("a b")},
      {text("a\r\nb"), QStringLiteral("a\u2029b")},
      {text("a\nb"), QStringLiteral("a\u2029b")},
      {text(), QString()},
  };
  for (const auto& step : steps) {
    set_edit_content(control::编辑框1, step.written);
    // toRawText() keeps U+2029 between paragraphs and special spaces as they are, where
    // toPlainText() would replace some of them. Both CR LF and LF end up as one U+2029.
    EXPECT_EQ(edit->document()->toRawText(), step.held) << step.held.toStdString();
  }
}

TEST_F(MainWindowTest, BrowserHasAHandleAndLoadsEvenTheSameAddressAgain) {
  auto* control_widget = window_->widget_of(control::超文本浏览框1);
  auto* browser = qobject_cast<browser_control*>(control_widget);
  ASSERT_NE(browser, nullptr);
  // The handle must lead back to the same widget through the free function widget_of(), which is
  // separate from the window's own lookup by control.
  const HWND handle = control_window_handle(control::超文本浏览框1);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(widget_of(handle), control_widget);
  // A timer has no widget and therefore no handle; 0 stands for none.
  EXPECT_EQ(control_window_handle(control::时钟1), 0u);

  // The engine view comes once the event loop runs, filling the control.
  ASSERT_TRUE(testing::process_events_until([&] { return browser->view() != nullptr; }, 20000));
  auto* view = qobject_cast<QWebEngineView*>(browser->view());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), control_widget);
  EXPECT_EQ(view->geometry(), control_widget->rect());
  // An off-the-record profile keeps cookies and cache in memory, so the browser leaves none of
  // them on disk.
  EXPECT_TRUE(view->page()->profile()->isOffTheRecord());

  window_->show();
  // The spy is connected before navigating, so a load that finishes quickly is not missed.
  QSignalSpy loads(view, &QWebEngineView::loadFinished);
  navigate_browser(control::超文本浏览框1, text("about:blank"));
  ASSERT_TRUE(testing::process_events_until(
      [&] { return !loads.isEmpty() && view->url() == QUrl("about:blank"); }, 20000));
  // The address is already about:blank by now, so only a further loadFinished can show that the
  // second call loaded it again and was not dropped as a repeat.
  const qsizetype first = loads.count();
  navigate_browser(control::超文本浏览框1, text("about:blank"));
  EXPECT_TRUE(testing::process_events_until([&] { return loads.count() > first; }, 20000));
  // Hidden again because the window is shared with the other tests.
  window_->hide();
}

}  // namespace
}  // namespace talmeric
