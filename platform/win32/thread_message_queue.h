// The UI thread's message queue on Windows: the thread's own system queue. A post puts
// the task on a list and wakes the thread with a message to a message-only window of the
// queue's own (PostMessageA), so MsgWaitForMultipleObjects on that thread returns for it
// and the system's own modal loops (a message box, a window being moved) run the tasks
// too; dispatching takes the thread's messages with PeekMessageA and DispatchMessageA.
// Tasks run one at a time, in the order they were posted.
#pragma once

#include <deque>
#include <mutex>

#include "platform/message_queue.h"

namespace talmeric {

class thread_message_queue : public message_queue_backend {
 public:
  // Made on the thread whose queue it serves; that thread gets its system queue now.
  thread_message_queue();

  ~thread_message_queue() override;

  void post(ui_task task) override;
  void dispatch_pending() override;

  // Runs the tasks waiting now, in order (the message-only window's handler).
  void run_tasks();

 private:
  void* window_;  // the message-only window
  std::mutex lock_;
  std::deque<ui_task> tasks_;
};

}  // namespace talmeric
