// One QApplication per window test program, created on first use, with the Qt message
// queue installed as the program installs it.
#pragma once

#include <QApplication>

#include "app/qt_message_queue.h"

namespace talmeric::testing {

inline constexpr const char* test_program_name = "talmeric_app_tests";

// Made through the program's own create_application, with Qt options after the program
// name. with_web_engine: apply the engine's start-up settings first (window tests); the
// thread tests run without the engine.
QApplication& app_test_application(bool with_web_engine);

// Runs the UI thread's events until done() holds or timeout_ms has passed.
template <typename Done>
bool process_events_until(Done done, int timeout_ms = 5000);

}  // namespace talmeric::testing

#include <QDeadlineTimer>

namespace talmeric::testing {

template <typename Done>
bool process_events_until(Done done, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace talmeric::testing
