// Start-up order: the message box comes first, with no timer armed and the window not
// yet shown; then the timers, 标签30 from the environment, and only then the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/startup_handler.h"
#include "app/widget_text.h"
#include "app_test_application.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "platform/linux/windows/browser_control.h"
#include "tests/support/loopback_server.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

main_window* created_window() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<main_window*>(widget)) return window;
  }
  return nullptr;
}

// What the message box and the window looked like while the box was open.
struct box_seen {
  QString title;
  QString body;
  int buttons = 0;
  bool ok_button = false;
  QMessageBox::Icon icon = QMessageBox::Information;
  Qt::WindowModality modality = Qt::NonModal;
  bool has_owner = true;
  bool window_exists = false;
  bool window_visible = true;
  bool timers_armed = true;
  std::int32_t periods = -1;
  bool label30_empty = false;
};

class StartUpTest : public ::testing::TestWithParam<std::optional<std::string>> {
 protected:
  void SetUp() override {
    // The environment is written before the application starts any thread of its own.
    setenv("TALMERIC_CHAT_GROUP_NUMBER", "73912", 1);
    // Nothing listens there: the usage-statistics thread gets its answer at once.
    setenv("TALMERIC_HIT_COUNTER_HOST", "127.0.0.1:1", 1);
    unsetenv("NUMBER_OF_PROCESSORS");
    unsetenv("number_of_processors");
    if (GetParam()) setenv("NUMBER_OF_PROCESSORS", GetParam()->c_str(), 1);
    testing::app_test_application(true);
    answer_message_boxes_for_tests([this](QMessageBox& box) {
      seen_.title = box.windowTitle();
      seen_.body = box.text();
      seen_.buttons = static_cast<int>(box.buttons().size());
      seen_.ok_button = box.button(QMessageBox::Ok) != nullptr;
      seen_.icon = box.icon();
      seen_.modality = box.windowModality();
      seen_.has_owner = box.parentWidget() != nullptr;
      main_window* window = created_window();
      seen_.window_exists = window != nullptr;
      if (window != nullptr) {
        seen_.window_visible = window->isVisible();
        seen_.timers_armed = window->timer_of(control::时钟1)->isActive() ||
                             window->timer_of(control::时钟2)->isActive();
      }
      seen_.periods = timer_period(control::时钟1) + timer_period(control::时钟2);
      seen_.label30_empty = get_caption(control::标签30).empty();
    });
  }

  void TearDown() override {
    answer_message_boxes_for_tests(nullptr);
    release_globals();
  }

  box_seen seen_;
};

TEST_P(StartUpTest, MessageBoxFirstThenTimersAndProcessorCountThenWindow) {
  std::unique_ptr<main_window> window = start_up();

  // While the box was open: the window existed, unseen, with both timers stopped.
  EXPECT_TRUE(seen_.window_exists);
  EXPECT_FALSE(seen_.window_visible);
  EXPECT_FALSE(seen_.timers_armed);
  EXPECT_EQ(seen_.periods, 0);
  EXPECT_TRUE(seen_.label30_empty);

  // The box: exact spacing, one OK button, no icon, no owner, task-modal.
  EXPECT_EQ(seen_.title, QString(13, u' ') + "BORVALIX" + QString(15, u' '));
  EXPECT_EQ(seen_.body, QString(12, u' ') + QString::fromUtf8("QQ群号：") + QString(3, u' ') +
                            "73912" + QString(6, u' '));
  EXPECT_EQ(seen_.buttons, 1);
  EXPECT_TRUE(seen_.ok_button);
  EXPECT_EQ(seen_.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen_.modality, Qt::ApplicationModal);
  EXPECT_FALSE(seen_.has_owner);

  // After the handler: timers armed, 标签30 holds the environment's text unchanged.
  EXPECT_EQ(timer_period(control::时钟1), 1000);
  EXPECT_EQ(timer_period(control::时钟2), 10000);
  EXPECT_TRUE(window->timer_of(control::时钟1)->isActive());
  EXPECT_EQ(window->timer_of(control::时钟1)->interval(), 1000);
  EXPECT_TRUE(window->timer_of(control::时钟2)->isActive());
  EXPECT_EQ(window->timer_of(control::时钟2)->interval(), 10000);
  const text expected = GetParam() ? text(*GetParam()) : text();
  EXPECT_EQ(get_caption(control::标签30), expected);
  EXPECT_EQ(qobject_cast<QLabel*>(window->widget_of(control::标签30))->text(),
            to_qstring(expected));
  EXPECT_FALSE(window->isVisible());

  show_main_window(*window);
  EXPECT_TRUE(window->isVisible());

  // The handler's last step started the usage-statistics thread: with no service to
  // answer it writes both use counts as 0.
  EXPECT_TRUE(testing::process_events_until(
      [] { return !get_caption(control::标签32).empty() && !get_caption(control::标签33).empty(); },
      30000));
  EXPECT_EQ(get_caption(control::标签32), "今日已使用[0次]"_gbk);
  EXPECT_EQ(get_caption(control::标签33), "一共已使用[0次]"_gbk);
}

INSTANTIATE_TEST_SUITE_P(ProcessorCounts, StartUpTest,
                         ::testing::Values(std::optional<std::string>("8"),
                                           std::optional<std::string>("08"),
                                           std::optional<std::string>("8 "),
                                           std::optional<std::string>()));

// Calls on_exposed once, when the window it watches is first exposed.
class expose_watch : public QObject {
 public:
  expose_watch(QWindow* window, std::function<void()> on_exposed)
      : window_(window), on_exposed_(std::move(on_exposed)) {
    window_->installEventFilter(this);
  }
  ~expose_watch() override { window_->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed() &&
        on_exposed_) {
      std::exchange(on_exposed_, nullptr)();
    }
    return false;
  }

 private:
  QWindow* window_;
  std::function<void()> on_exposed_;
};

// The box reaches the screen before the web engine starts, and the presence page is still
// requested while the box is up: the browser control makes its engine view in the box's
// own event loop.
TEST(StartUpOrder, BoxOnTheScreenFirstThenThePresencePageIsRequestedWhileItIsUp) {
  testing::loopback_server presence(testing::http_response(
      "<html><body><div>presence</div></body></html>", "Content-Type: text/html\r\n"));
  setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", presence.url("/online.htm").c_str(), 1);
  setenv("TALMERIC_HIT_COUNTER_HOST", "127.0.0.1:1", 1);
  testing::app_test_application(true);

  bool exposed = false;
  bool engine_view_when_exposed = true;
  bool requested_while_up = false;
  bool timers_armed_while_up = true;
  answer_message_boxes_for_tests([&](QMessageBox& box) {
    main_window* window = created_window();
    auto* browser = window
                        ? qobject_cast<browser_control*>(window->widget_of(control::超文本浏览框1))
                        : nullptr;
    box.winId();
    // Noted as the box's window is exposed, before any other event: the engine's view
    // may be made in the same turn of the event loop, just after.
    expose_watch watch(box.windowHandle(), [&] {
      engine_view_when_exposed = browser == nullptr || browser->view() != nullptr;
    });
    box.show();
    exposed = testing::process_events_until(
        [&] { return box.windowHandle() != nullptr && box.windowHandle()->isExposed(); }, 20000);
    requested_while_up = testing::process_events_until(
        [&] { return !presence.requests().empty() && box.isVisible(); }, 60000);
    timers_armed_while_up = window == nullptr || window->timer_of(control::时钟1)->isActive() ||
                            window->timer_of(control::时钟2)->isActive();
    box.done(QMessageBox::Ok);
  });
  std::unique_ptr<main_window> window = start_up();
  answer_message_boxes_for_tests(nullptr);

  EXPECT_TRUE(exposed);
  EXPECT_FALSE(engine_view_when_exposed) << "the engine view was made before the box showed";
  EXPECT_TRUE(requested_while_up) << "no presence request while the box was up";
  EXPECT_FALSE(timers_armed_while_up);
  ASSERT_FALSE(presence.requests().empty());
  EXPECT_EQ(presence.requests().front().rfind("GET /online.htm ", 0), 0u);

  window.reset();
  unsetenv("TALMERIC_PRESENCE_PAGE_ADDRESS");
  release_globals();
}

}  // namespace
}  // namespace talmeric
