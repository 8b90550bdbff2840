// Start-up order: the message box comes first, with no timer armed and the window not
// yet shown; then the timers, 标签30 from the environment, and only then the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/core/control_model.h"
#include "app/core/process_state.h"
#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/startup_handler.h"
#include "app/widget_text.h"
#include "app_test_application.h"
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
    testing::app_test_application(true);
    setenv("TALMERIC_CHAT_GROUP_NUMBER", "73912", 1);
    // Nothing listens there: the usage-statistics thread gets its answer at once.
    setenv("TALMERIC_HIT_COUNTER_HOST", "127.0.0.1:1", 1);
    unsetenv("NUMBER_OF_PROCESSORS");
    unsetenv("number_of_processors");
    if (GetParam()) setenv("NUMBER_OF_PROCESSORS", GetParam()->c_str(), 1);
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

}  // namespace
}  // namespace talmeric
