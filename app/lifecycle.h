// Start-up and shut-down of the window program.
#pragma once

#include <functional>
#include <memory>

namespace talmeric {

class main_window;

// Start-up after the platform: init_globals, the exit step registered, the main window
// created from its control table, startup_handler run to its end. Returns the window,
// not shown yet. Needs the QApplication and the Qt message queue.
std::unique_ptr<main_window> start_up();

// Shows the window centred on the screen.
void show_main_window(main_window& window);

// The whole program: platform start-up, start_up, the window shown, the message loop
// until the window is closed; then the window is destroyed, release_globals runs and
// the process ends with exit code 0 without waiting for any other thread.
// after_shown, when given, runs once the window is on the screen (test tools only).
[[noreturn]] void run_program(int argc, char** argv,
                              const std::function<void(main_window&)>& after_shown = {});

}  // namespace talmeric
