// The main window's created event: runs once, after every control exists and before the
// window is shown.
#pragma once

#include "form/startup_message.h"

namespace talmeric {

// Shows the start-up message box and waits for it, arms 时钟1 (1000 ms) and 时钟2
// (10000 ms), writes NUMBER_OF_PROCESSORS into 标签30, and starts the usage-statistics
// thread.
void startup_handler();

}  // namespace talmeric
