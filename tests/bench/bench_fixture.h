// A UI thread for the benchmark tests: the control model opened on the test thread with
// a view that counts screen updates, and a message queue that collects the posted tasks
// until the test runs them, so that requests can be delivered one by one or in a burst.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "form/control_model.h"
#include "platform/message_queue.h"

namespace talmeric::testing {

class collecting_queue : public message_queue_backend {
 public:
  void post(ui_task task) override;
  void dispatch_pending() override { run_all(); }

  // Runs every task collected so far, and those they post, in order; returns how many.
  int run_all();
  // Drops every collected task and the count of advance_phase requests.
  void clear();
  // advance_phase requests posted since the last clear.
  int advance_requests();
  // Waits (up to a minute) until at least count advance_phase requests have been posted.
  bool wait_for_advance_requests(int count);

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<ui_task> tasks_;
  int advance_requests_ = 0;
};

class counting_view : public control_view {
 public:
  void refresh_caption(control c) override { ++caption_updates[index_of(c)]; }
  void refresh_visible(control c) override { ++visible_updates[index_of(c)]; }
  void start_timer(control, std::int32_t) override {}
  void stop_timer(control) override {}
  void navigate(control, const text&) override {}
  void show_edit_content(control, const text&) override {}
  HWND window_handle(control) override { return 0; }

  std::array<int, control_count> caption_updates{};
  std::array<int, control_count> visible_updates{};
};

// Opens the control model with a counting view on the test thread, installs the
// collecting queue, and puts the run state (run_mode, the slot arrays and the phase
// controller's run in progress) and every seam back to its start, so that no test
// starts from what the one before it left.
class bench_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The queue outlives every test: a worker's last post may come after its test.
  static collecting_queue& queue();
  counting_view view;
};

}  // namespace talmeric::testing
