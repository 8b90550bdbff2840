// The UI thread's message queue on Windows: the thread's own system queue. A post puts
// the task on a list and wakes the thread with a thread message (PostThreadMessageA), so
// MsgWaitForMultipleObjects on that thread returns for it; dispatching takes the thread's
// messages with PeekMessageA, hands window messages to DispatchMessageA and runs the
// tasks, one at a time, in the order they were posted.
#pragma once

#include <deque>
#include <mutex>

#include "platform/message_queue.h"

namespace talmeric {

class thread_message_queue : public message_queue_backend {
 public:
  // Made on the thread whose queue it serves; that thread gets its system queue now.
  thread_message_queue();

  void post(ui_task task) override;
  void dispatch_pending() override;

 private:
  unsigned long owner_thread_id_;
  std::mutex lock_;
  std::deque<ui_task> tasks_;
};

}  // namespace talmeric
