/*
 * Collects tasks posted from any thread under one mutex until a test runs them, and resets the
 * shared benchmark state around each test. Each post also wakes a test waiting on the count of
 * advance_phase requests. Running tasks leaves that count as it is; clear sets it back to 0.
 */
#include "tests/bench/bench_fixture.h"

#include <chrono>

#include "bench/benchmark_worker.h"
#include "bench/phase_controller.h"
#include "form/process_state.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace talmeric::testing {

void collecting_queue::post(ui_task task) {
  std::lock_guard guard(lock_);
  // target matches just a task that holds the plain function pointer; a lambda that calls
  // advance_phase would not be counted.
  const auto* target = task.target<void (*)()>();
  if (target != nullptr && *target == &advance_phase) ++advance_requests_;
  tasks_.push_back(std::move(task));
  posted_.notify_all();
}

int collecting_queue::run_all() {
  int ran = 0;
  for (;;) {
    ui_task task;
    {
      std::lock_guard guard(lock_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the lock released, since a task may post again and post takes the same
    // non-recursive mutex.
    task();
    ++ran;
  }
}

void collecting_queue::clear() {
  std::lock_guard guard(lock_);
  tasks_.clear();
  advance_requests_ = 0;
}

int collecting_queue::advance_requests() {
  std::lock_guard guard(lock_);
  return advance_requests_;
}

bool collecting_queue::wait_for_advance_requests(int count) {
  std::unique_lock guard(lock_);
  return posted_.wait_for(guard, std::chrono::minutes(1),
                          [&] { return advance_requests_ >= count; });
}

collecting_queue& bench_test::queue() {
  // Allocated once and never deleted, so no destructor runs at exit under a late post.
  static auto* shared = new collecting_queue;
  return *shared;
}

void bench_test::SetUp() {
  queue().clear();
  install_message_queue(&queue());
  open_control_model(&view);
  run_mode = 0;
  reset_run_state_for_tests();
  set_phase_listener(nullptr);
  for (int k = 1; k <= slot_count; ++k) {
    slot_done(k).store(0, std::memory_order_release);
    slot_elapsed_ms(k) = 0;
  }
  set_tick_source_for_tests(nullptr);
  set_worker_launcher_for_tests(nullptr);
  fail_thread_creation_for_tests(false);
}

void bench_test::TearDown() {
  set_tick_source_for_tests(nullptr);
  set_worker_launcher_for_tests(nullptr);
  fail_thread_creation_for_tests(false);
  close_control_model();
  queue().clear();
}

}  // namespace talmeric::testing
