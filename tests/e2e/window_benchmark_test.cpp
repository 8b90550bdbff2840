// Full benchmark runs in the real main window with the real busy loop: the standard
// variant (three phases) and the eight-core variant (four phases).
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
#include "form/control_model.h"
#include "form/process_state.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/loopback_server.h"
#include "text/numbers.h"

namespace talmeric {
namespace {

using testing::wait_until;

// Reads the score back from the label's text, so the checks below cover what the window shows.
std::int32_t score(control c) {
  return parse_integer(get_caption(c));
}

// One run of the test: processors goes into NUMBER_OF_PROCESSORS, and eight_threads says which
// variant to expect. Neither is derived from the other, so a new case must keep the two in step.
struct variant_case {
  const char* processors;
  bool eight_threads;
};

class WindowBenchmark : public ::testing::TestWithParam<variant_case> {
 protected:
  void SetUp() override {
    testing::window_application();
    // The environment is set before start_up, so the window finds the loopback addresses and the
    // processor count from the beginning.
    setenv("TALMERIC_HIT_COUNTER_HOST", server_.host().c_str(), 1);
    setenv("TALMERIC_PRESENCE_PAGE_ADDRESS", server_.url("/online.htm").c_str(), 1);
    setenv("NUMBER_OF_PROCESSORS", GetParam().processors, 1);
    answer_message_boxes_for_tests([](QMessageBox&) {});
    window_ = start_up();
    show_main_window(*window_);
  }
  void TearDown() override {
    answer_message_boxes_for_tests(nullptr);
    // The window goes before the globals are released, while server_ is still there to answer it.
    window_.reset();
    release_globals();
  }

  testing::loopback_server server_{
      [](const std::string&) { return testing::http_response("<html><body></body></html>"); }};
  std::unique_ptr<main_window> window_;
};

TEST_P(WindowBenchmark, RunsEveryPhaseAndSumsTheFinalScore) {
  const bool eight = GetParam().eight_threads;
  QWidget* start = window_->widget_of(control::按钮1);
  QWidget* busy = window_->widget_of(control::按钮2);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_TRUE(busy->isVisible());
  // The final score leaving "0" marks the end of the run. The real busy loop takes its time, hence
  // a limit of ten minutes.
  ASSERT_TRUE(wait_until([] { return get_caption(control::标签13) != text("0"); }, 600000))
      << "the run did not end";

  const std::int32_t single = score(control::标签21);
  const std::int32_t dual = score(control::标签20);
  const std::int32_t quad = score(control::标签19);
  const std::int32_t octa = score(control::标签29);
  EXPECT_GT(single, 0);
  EXPECT_GT(dual, 0);
  EXPECT_GT(quad, 0);
  if (eight) {
    EXPECT_GT(octa, 0);
  } else {
    EXPECT_EQ(get_caption(control::标签29), text("0"));
    EXPECT_EQ(get_caption(control::线程5得分), text("0"));
  }
  // One sum serves both variants, as octa is 0 in the standard one: 10000, 20000 and 40000 would
  // have to give 70000.
  EXPECT_EQ(score(control::标签13), single + dual + quad + octa);

  // The slot rows show the last phase: every slot of it has a time and a score.
  const control last_score = eight ? control::线程8得分 : control::线程4得分;
  EXPECT_GT(score(last_score), 0);
  EXPECT_EQ(run_mode, eight ? 8 : 4);
  // The buttons may change back only after the final score appears, so this waits up to 5 s.
  EXPECT_TRUE(wait_until([&] { return start->isVisible() && !busy->isVisible(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Variants, WindowBenchmark,
                         ::testing::Values(variant_case{"4", false}, variant_case{"8", true}),
                         [](const auto& info) {
                           // Names come from the flag alone, so a second case with the same flag
                           // would clash.
                           return std::string(info.param.eight_threads ? "EightCore" : "Standard");
                         });

}  // namespace
}  // namespace talmeric
