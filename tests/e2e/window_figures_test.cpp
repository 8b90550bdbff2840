// The real main window against loopback services: the use counts and the online count
// reach their labels through the window's own wiring (start-up thread, 时钟1, the browser
// created on the presence page), and a click on 按钮1 runs a benchmark to its final score.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "bench/benchmark_worker.h"
#include "bench/phase_controller.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/loopback_server.h"
#include "text/gbk_literal.h"

namespace talmeric {
namespace {

std::string presence_page(const std::string& count) {
  std::string body;
  for (int k = 1; k <= 30; ++k) {
    body += k == 25
                ? "<div>" + "在线:"_gbk.bytes() + "<label style=\"COLOR: yellow\" id=\"zxrsts\">" +
                      count + "</label>" + "人"_gbk.bytes() + "&nbsp;</div>\n"
                : "<div>" + std::to_string(k) + "</div>\n";
  }
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
         "</head><body>\n" +
         body + "</body></html>";
}

std::string answer(const std::string& request) {
  if (request.rfind("GET /count/count.asp?", 0) == 0) {
    return testing::http_response("document.write('" + "今天访问："_gbk.bytes() + "12&nbsp;" +
                                      "累计访问："_gbk.bytes() + "3456&nbsp;')",
                                  "Content-Type: text/html; charset=gbk\r\n");
  }
  return testing::http_response(presence_page("7"), "Content-Type: text/html; charset=gbk\r\n");
}

using testing::wait_until;

// A benchmark worker that takes no time: it reports one second for its slot.
bool one_second_worker(int slot) {
  return start_detached_thread([slot] {
    show_slot_result(slot, 1000);
    slot_done(slot).store(1, std::memory_order_release);
    post_to_ui_thread(advance_phase);
  });
}

class WindowFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::window_application();
    const std::string host = server_.host();
    setenv("TALMERIC_HIT_COUNTER_HOST", host.c_str(), 1);
    setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", server_.url("/online.htm").c_str(), 1);
    setenv("NUMBER_OF_PROCESSORS", "4", 1);
    answer_message_boxes_for_tests([](QMessageBox&) {});
    window_ = start_up();
    show_main_window(*window_);
  }
  void TearDown() override {
    set_worker_launcher_for_tests(nullptr);
    answer_message_boxes_for_tests(nullptr);
    window_.reset();
    release_globals();
  }

  testing::loopback_server server_{answer};
  std::unique_ptr<main_window> window_;
};

TEST_F(WindowFigures, UseCountsAndOnlineCountReachTheirLabels) {
  EXPECT_TRUE(wait_until([] { return !get_caption(control::标签33).empty(); }, 30000));
  EXPECT_EQ(get_caption(control::标签32), "今日已使用[12次]"_gbk);
  EXPECT_EQ(get_caption(control::标签33), "一共已使用[3456次]"_gbk);
  // 时钟1 ticks every second and reads the page the browser loaded at its creation.
  EXPECT_TRUE(wait_until([] { return get_caption(control::标签34) == text("7"); }, 30000));
  EXPECT_EQ(get_caption(control::标签30), text("4"));
}

TEST_F(WindowFigures, ClickingTheStartButtonRunsABenchmarkToItsFinalScore) {
  set_worker_launcher_for_tests(one_second_worker);
  QWidget* start = window_->widget_of(control::按钮1);
  QWidget* busy = window_->widget_of(control::按钮2);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_FALSE(start->isVisible());
  EXPECT_TRUE(busy->isVisible());
  // 按钮2 does nothing while the run goes on.
  QTest::mouseClick(busy, Qt::LeftButton);
  ASSERT_TRUE(wait_until([] { return get_caption(control::标签13) != text("0"); }, 30000));
  EXPECT_EQ(get_caption(control::标签21), text("10000"));
  EXPECT_EQ(get_caption(control::标签20), text("20000"));
  EXPECT_EQ(get_caption(control::标签19), text("40000"));
  EXPECT_EQ(get_caption(control::标签13), text("70000"));
  EXPECT_TRUE(wait_until([&] { return start->isVisible() && !busy->isVisible(); }, 5000));
}

}  // namespace
}  // namespace talmeric
