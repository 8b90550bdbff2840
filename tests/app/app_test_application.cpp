#include "app_test_application.h"

#include "app/lifecycle.h"
#include "platform/linux/windows/web_engine_setup.h"

namespace talmeric::testing {

QApplication& app_test_application(bool with_web_engine) {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  // Separate renderer processes: a test program returns from main, and the engine's
  // in-process renderer thread does not outlive the process's own teardown (the program
  // itself never gets there: closing its window ends it at once).
  if (with_web_engine) prepare_web_engine(engine_processes::separate);
  // Made as the program makes it, with Qt options after the name that must have no
  // effect (command_line_test.cpp).
  static char* argv[] = {const_cast<char*>(test_program_name),
                         const_cast<char*>("-reverse"),
                         const_cast<char*>("-platform"),
                         const_cast<char*>("minimal"),
                         const_cast<char*>("-qwindowtitle"),
                         const_cast<char*>("Given"),
                         nullptr};
  QApplication& application = create_application(6, argv);
  install_qt_message_queue();
  return application;
}

}  // namespace talmeric::testing
