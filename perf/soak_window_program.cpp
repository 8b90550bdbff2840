// The window program of soak_window.sh: talmeric's own entry (run_program, what its main
// calls), the start-up box answered at once, with one thing added: each tick of 时钟1 is
// timed and written to TICKS_FILE as a line
//
//   tick MONOTONIC_MS DURATION_MS SHOWN
//
// MONOTONIC_MS being when the tick began (CLOCK_MONOTONIC), DURATION_MS how long the UI
// thread spent in it (the whole timeout of 时钟1: update_online_count) and SHOWN 1 when
// 标签34 showed a count after it, else 0. The time is taken from the moment the timer's
// event reaches the QTimer (an event filter on it) to the end of the last handler of its
// timeout (a slot connected after the window's own), so it is the same span that
// hostile_pages and online_count_footprint time around update_online_count.
//
// Usage: soak_window_program TICKS_FILE   (the window runs until it is closed or killed)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "app/lifecycle.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "form/control_model.h"
#include "form/process_state.h"

namespace {

using namespace talmeric;

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::FILE* ticks_file = nullptr;

// Notes when 时钟1's timer event arrives, before QTimer emits its timeout.
class tick_start final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Timer) {
      began_ms = monotonic_ms();
      clock.start();
    }
    return false;
  }
  double began_ms = 0;
  QElapsedTimer clock;
};

void time_ticks(main_window& window) {
  QTimer* timer = window.timer_of(control::时钟1);
  if (timer == nullptr) {
    std::fprintf(stderr, "soak_window_program: the window has no 时钟1\n");
    std::_Exit(2);
  }
  auto* start = new tick_start;
  start->setParent(&window);
  timer->installEventFilter(start);
  // Connected after the window's own handler, so it runs when that has returned.
  QObject::connect(timer, &QTimer::timeout, &window, [start] {
    if (!start->clock.isValid()) return;
    const double duration_ms = static_cast<double>(start->clock.nsecsElapsed()) / 1e6;
    const bool shown = !get_caption(control::标签34).empty();
    std::fprintf(ticks_file, "tick %.1f %.3f %d\n", start->began_ms, duration_ms, shown ? 1 : 0);
    std::fflush(ticks_file);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soak_window_program TICKS_FILE\n");
    return 2;
  }
  ticks_file = std::fopen(argv[1], "a");
  if (ticks_file == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  answer_message_boxes_for_tests([](QMessageBox&) {});
  run_program(1, argv, time_ticks);
}
