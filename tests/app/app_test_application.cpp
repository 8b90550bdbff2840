#include "app_test_application.h"

#include "platform/windows/web_engine_setup.h"

namespace talmeric::testing {

QApplication& app_test_application(bool with_web_engine) {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  if (with_web_engine) prepare_web_engine();
  static int argc = 1;
  static char name[] = "talmeric_app_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed, as in the program: queued tasks may still name it.
  static auto* application = new QApplication(argc, argv);
  install_qt_message_queue();
  return *application;
}

}  // namespace talmeric::testing
