// The console runner's UI-thread queue: a blocking first-in first-out list of tasks that
// the main thread takes out and runs one at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/message_queue.h"

namespace talmeric::cli {

class console_queue : public message_queue_backend {
 public:
  void post(ui_task task) override;
  // Runs the tasks waiting now, in order, then returns.
  void dispatch_pending() override;
  // Waits until a task is queued and hands it out.
  ui_task wait_next();

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<ui_task> tasks_;
};

}  // namespace talmeric::cli
