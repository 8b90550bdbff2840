// The main window's created event: runs once, after every control exists and before the
// window is shown.
#pragma once

#include "text/text.h"

namespace talmeric {

// Title and text of the start-up message box.
text startup_message_title();
text startup_message_text();

// Shows the start-up message box and waits for it, arms 时钟1 (1000 ms) and 时钟2
// (10000 ms), writes NUMBER_OF_PROCESSORS into 标签30, and starts the usage-statistics
// thread.
void startup_handler();

}  // namespace talmeric
