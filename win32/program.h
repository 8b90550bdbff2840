// The Windows program from start to end: platform start-up, the main window, the start-up
// box, the message loop, and the end of the process with its window.
#pragma once

namespace talmeric::win32 {

// Runs the program; returns only through the end of the process (exit code 0).
int run_program();

}  // namespace talmeric::win32
