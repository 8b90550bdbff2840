// The window program's single-thread score: starts the window as the user sees it
// (start-up message box answered at once, presence page loading, both timers running),
// lets it settle, clicks 按钮1, and prints the caption of 标签21 once the one-thread phase
// has ended; then ends the process without waiting for the rest of the run.
//
// Usage: window_single_thread [settle milliseconds]   (default 3000)
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "form/control_model.h"
#include "form/process_state.h"

namespace {

using namespace talmeric;

constexpr int poll_ms = 20;
constexpr int give_up_ms = 300000;

void watch_for_first_phase(main_window* window, int waited_ms) {
  if (run_mode >= 2 || (run_mode == 1 && is_visible(control::按钮1))) {
    std::printf("%s\n", get_caption(control::标签21).c_str());
    std::fflush(stdout);
    std::_Exit(run_mode >= 2 ? 0 : 1);
  }
  if (waited_ms > give_up_ms) {
    std::fprintf(stderr, "window_single_thread: the one-thread phase did not end\n");
    std::_Exit(1);
  }
  QTimer::singleShot(poll_ms, window,
                     [window, waited_ms] { watch_for_first_phase(window, waited_ms + poll_ms); });
}

}  // namespace

int main(int argc, char** argv) {
  const int settle_ms = argc > 1 ? std::atoi(argv[1]) : 3000;
  answer_message_boxes_for_tests([](QMessageBox&) {});
  run_program(1, argv, [settle_ms](main_window& window) {
    QTimer::singleShot(settle_ms, &window, [&window] {
      QTest::mouseClick(window.widget_of(control::按钮1), Qt::LeftButton);
      watch_for_first_phase(&window, 0);
    });
  });
}
