/*
 * Lets other threads hand tasks to one thread, which runs them from its Windows message loop. post
 * appends under the lock and, when the list was empty, posts a message to a hidden window; that
 * window's procedure finds the queue through its user data and calls run_tasks. dispatch_pending
 * drains the system queue, then the list itself.
 */
#include "platform/win32/thread_message_queue.h"

#include "platform/win32/system_headers.h"

namespace talmeric {

namespace {

// The message that says tasks are waiting; it carries nothing.
constexpr UINT TASKS_WAITING = WM_APP + 0x54;
constexpr char WINDOW_CLASS[] = "TalmericTaskQueue";

LRESULT CALLBACK queue_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == TASKS_WAITING) {
    auto* queue = reinterpret_cast<thread_message_queue*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (queue != nullptr) queue->run_tasks();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND make_queue_window(thread_message_queue* queue) {
  // The static runs the registration once per process; later queues reuse the class, since
  // registering the same name again would fail.
  static const ATOM registered = [] {
    WNDCLASSA kind{};
    kind.lpfnWndProc = queue_window_procedure;
    kind.hInstance = GetModuleHandleA(nullptr);
    kind.lpszClassName = WINDOW_CLASS;
    return RegisterClassA(&kind);
  }();
  if (registered == 0) return nullptr;
  HWND window = CreateWindowExA(0, WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr)
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue));
  return window;
}

}  // namespace

thread_message_queue::thread_message_queue() : window_(make_queue_window(this)) {}

thread_message_queue::~thread_message_queue() {
  if (window_ != nullptr) {
    // Unlinks the queue first, so a message handled while the window goes down finds null instead
    // of a dying object.
    SetWindowLongPtrA(static_cast<HWND>(window_), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(window_));
  }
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
  if (first && window_ != nullptr) PostMessageA(static_cast<HWND>(window_), TASKS_WAITING, 0, 0);
}

void thread_message_queue::dispatch_pending() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  run_tasks();
}

void thread_message_queue::run_tasks() {
  for (;;) {
    ui_task task;
    {
      std::lock_guard guard(lock_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the lock released, so a task may itself post; lock_ is not recursive and would
    // deadlock.
    task();
  }
}

}  // namespace talmeric
