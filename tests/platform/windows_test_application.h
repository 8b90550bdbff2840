// One QApplication for the window tests of this program, created on first use with the
// web engine's start-up settings applied.
#pragma once

#include <QApplication>

#include "platform/linux/windows/web_engine_setup.h"

namespace talmeric::testing {

inline QApplication& windows_test_application() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  prepare_web_engine(engine_processes::separate);  // tests make profiles of their own
  static int argc = 1;
  static char name[] = "talmeric_platform_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace talmeric::testing
