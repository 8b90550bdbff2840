#include "app/lifecycle.h"

#include <QApplication>
#include <algorithm>
#include <cfenv>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/qt_message_queue.h"
#include "app/startup_handler.h"
#include "display/online_count.h"
#include "form/process_state.h"
#include "platform/code_pages.h"
#include "platform/environment.h"
#include "platform/linux/internet/transfer_engine.h"
#include "platform/linux/windows/qt_window_system.h"
#include "platform/linux/windows/screen_settled.h"
#include "platform/linux/windows/web_engine_setup.h"
#include "text/numbers.h"

namespace talmeric {

namespace {

void exit_step() {
  release_globals();
}

}  // namespace

QApplication& create_application(int argc, char** argv) {
  // Qt keeps references to both for the application's life.
  static int qt_argc = 1;
  static std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "talmeric";
  static char* qt_argv[] = {name.data(), nullptr};
  static auto* application = new QApplication(qt_argc, qt_argv);
  return *application;
}

std::unique_ptr<main_window> start_up() {
  init_globals();
  // Runs at quick_exit, on the UI thread, after the window has been destroyed.
  std::at_quick_exit(exit_step);
  auto window = std::make_unique<main_window>();
  startup_handler();
  return window;
}

void set_presence_scan_goal() {
  // The identifier as the page helper's late-bound reads compare it: in the system
  // ANSI code page.
  const text& identifier = presence_div_identifier();
  const std::string& bytes = identifier.bytes();
  std::u16string name(bytes.size(), u'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                         name.data(), static_cast<int>(name.size()));
  name.resize(static_cast<std::size_t>(std::max(length, 0)));
  set_document_scan_goal({u"DIV", std::move(name), truncate_to_int32(parse_number(identifier))});
}

void show_main_window(main_window& window) {
  window.centre_on_screen();
  window.show();
}

void run_program(int argc, char** argv, const std::function<void(main_window&)>& after_shown) {
  // Platform start-up: the default floating-point environment (every exception masked,
  // so a division by zero gives an infinity), the environment, the window toolkit.
  std::fesetenv(FE_DFL_ENV);
  ensure_number_of_processors();
  prepare_web_engine();
  QApplication* application = &create_application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  install_qt_message_queue();
  install_qt_window_system();
  set_presence_scan_goal();

  // libcurl and its libraries are loaded on this thread once the start-up box is up,
  // before any fetch.
  when_screen_settled(application, [] { internet::load_transfer_engine(); });
  std::unique_ptr<main_window> window = start_up();
  QObject::connect(window.get(), &main_window::closed, application, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  show_main_window(*window);
  if (after_shown) after_shown(*window);
  QApplication::exec();

  // Shut-down: the window and its controls go first (the model closes with them, so
  // later writes from workers do nothing); then the exit step, then the process ends
  // without running static destructors under threads that are still running.
  window.reset();
  std::quick_exit(0);
}

}  // namespace talmeric
