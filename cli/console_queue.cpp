/*
 * Keeps posted tasks in a mutex-guarded deque and runs or hands them out with the lock released,
 * so a running task may post another.
 */
#include "cli/console_queue.h"

#include <utility>

namespace talmeric::cli {

void console_queue::post(ui_task task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_one();
}

void console_queue::dispatch_pending() {
  std::deque<ui_task> waiting;
  {
    std::lock_guard guard(lock_);
    // Tasks posted while these run land in the emptied deque and wait for a later call.
    waiting.swap(tasks_);
  }
  for (ui_task& task : waiting) task();
}

ui_task console_queue::wait_next() {
  std::unique_lock guard(lock_);
  posted_.wait(guard, [this] { return !tasks_.empty(); });
  ui_task task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

}  // namespace talmeric::cli
