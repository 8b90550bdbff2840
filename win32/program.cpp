#include "win32/program.h"

#include "platform/win32/system_headers.h"

#include <cfenv>
#include <string>

#include "display/usage_statistics.h"
#include "form/control_model.h"
#include "form/process_state.h"
#include "form/startup_message.h"
#include "platform/environment.h"
#include "platform/threads.h"
#include "platform/win32/thread_message_queue.h"
#include "platform/win32/window_system.h"
#include "win32/main_window.h"

namespace talmeric::win32 {

namespace {

std::wstring wide(const text& gbk) {
  std::wstring out;
  const int length = static_cast<int>(gbk.size());
  const int units = length > 0 ? MultiByteToWideChar(936, 0, gbk.c_str(), length, nullptr, 0) : 0;
  if (units <= 0) return out;
  out.resize(static_cast<std::size_t>(units));
  MultiByteToWideChar(936, 0, gbk.c_str(), length, out.data(), units);
  return out;
}

// The main window's created event: the start-up box (waited for, before the window is
// shown), the timers, the processor count, and the usage statistics' thread last.
void startup_handler() {
  MessageBoxW(nullptr, wide(startup_message_text()).c_str(), wide(startup_message_title()).c_str(),
              MB_OK | MB_TASKMODAL);
  set_timer_period(control::时钟1, 1000);
  set_timer_period(control::时钟2, 10000);
  set_caption(control::标签30, environment_value(text("NUMBER_OF_PROCESSORS")));
  start_detached_thread(update_usage_statistics);
}

}  // namespace

int run_program() {
  // Platform start-up: the default floating-point environment (every exception masked,
  // so a division by zero gives an infinity), the environment and the system's windows
  // for the page helper. Common controls 6 and OLE start with the window and the browser
  // control (main_window.cpp), after the box.
  std::fesetenv(FE_DFL_ENV);
  ensure_number_of_processors();
  install_win32_window_system();
  static thread_message_queue queue;  // outlives every worker's post
  install_message_queue(&queue);

  init_globals();
  auto* window = new main_window;
  startup_handler();
  window->show();

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The window and its controls go first (the model closes with them, so later writes
  // from workers do nothing); then the exit step; then the process ends at once, its
  // workers with it, without static destructors under them.
  delete window;
  release_globals();
  ExitProcess(0);
}

}  // namespace talmeric::win32
