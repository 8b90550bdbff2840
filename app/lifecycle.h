// Start-up and shut-down of the window program.
#pragma once

#include <functional>
#include <memory>

class QApplication;

namespace talmeric {

class main_window;

// Start-up after the platform: init_globals, the exit step registered, the main window
// created from its control table, startup_handler run to its end. Returns the window,
// not shown yet. Needs the QApplication and the Qt message queue.
std::unique_ptr<main_window> start_up();

// The window toolkit's application object, made once and never destroyed (threads still
// running at the end may post to its queue). The program takes no command line: Qt, and
// the web engine that reads the application's arguments, see the program's name alone,
// whatever follows it in argv. The environment (QT_QPA_PLATFORM and the like) still
// counts.
QApplication& create_application(int argc, char** argv);

// Has the window system's document snapshots stop at the DIV the online-user count
// reads: the first named PRESENCE_DIV_IDENTIFIER, or else the DIV at that position.
// After install_qt_window_system.
void set_presence_scan_goal();

// Shows the window centred on the screen.
void show_main_window(main_window& window);

// The whole program: platform start-up, start_up, the window shown, the message loop
// until the window is closed; then the window is destroyed, release_globals runs and
// the process ends with exit code 0 without waiting for any other thread.
// after_shown, when given, runs once the window is on the screen (test tools only).
[[noreturn]] void run_program(int argc, char** argv,
                              const std::function<void(main_window&)>& after_shown = {});

}  // namespace talmeric
