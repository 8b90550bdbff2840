#include "platform/win32/thread_message_queue.h"

#include "platform/win32/system_headers.h"

namespace talmeric {

namespace {

// The thread message that says tasks are waiting; it carries nothing.
constexpr UINT TASKS_WAITING = WM_APP + 0x54;

}  // namespace

thread_message_queue::thread_message_queue() : owner_thread_id_(::GetCurrentThreadId()) {
  MSG message;
  // A thread has a system queue once it has called into the window manager.
  ::PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

void thread_message_queue::post(ui_task task) {
  bool first = false;
  {
    std::lock_guard guard(lock_);
    first = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // One wake-up for a batch: a full system queue loses only the wake-up, never a task,
  // which the next dispatch runs all the same.
  if (first) ::PostThreadMessageA(owner_thread_id_, TASKS_WAITING, 0, 0);
}

void thread_message_queue::dispatch_pending() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.hwnd == nullptr && message.message == TASKS_WAITING) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
  for (;;) {
    ui_task task;
    {
      std::lock_guard guard(lock_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace talmeric
