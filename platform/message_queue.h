// The UI thread's message queue: posting work to it from any thread, and letting the
// calling thread dispatch what is waiting for it (PeekMessageA + DispatchMessage).
//
// The window (or the console runner, or a test) installs the backend; without one,
// posts are dropped and nothing is pending.
#pragma once

#include <functional>

namespace talmeric {

using ui_task = std::function<void()>;

class message_queue_backend {
 public:
  virtual ~message_queue_backend() = default;
  // Queues task for the UI thread and returns at once; tasks run one at a time, in the
  // order they were posted. Callable from any thread.
  virtual void post(ui_task task) = 0;
  // Dispatches the messages pending for the calling thread, then returns.
  virtual void dispatch_pending() = 0;
};

// Installs the backend (nullptr removes it). The backend must outlive every post. The
// installing thread is the one whose messages the backend dispatches.
void install_message_queue(message_queue_backend* backend);

// True on the thread that installed the current backend: the one thread that has
// messages to dispatch.
bool calling_thread_owns_message_queue();

// Queues task for the UI thread without waiting. Dropped when no backend is installed.
void post_to_ui_thread(ui_task task);

// While the calling thread has messages waiting, dispatches them; returns at once when
// nothing is pending.
void process_pending_events();

}  // namespace talmeric
