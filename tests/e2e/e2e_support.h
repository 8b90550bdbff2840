// What the end-to-end test programs share: the application object of a test that runs
// the real window, and a bounded wait that keeps the event loop turning.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>

#include "app/lifecycle.h"
#include "app/qt_message_queue.h"
#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/web_engine_setup.h"

namespace talmeric::testing {

// The QApplication of a window test, made once with the program's own engine settings,
// message queue and window system.
inline QApplication& window_application() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  prepare_web_engine(engine_processes::separate);  // tests make profiles of their own
  static int argc = 1;
  static char name[] = "talmeric_e2e";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  install_qt_message_queue();
  install_qt_window_system();
  set_presence_scan_goal();
  return *app;
}

// Handles events until done() holds; false when timeout_ms passed first.
template <typename Done>
bool wait_until(Done done, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

}  // namespace talmeric::testing
