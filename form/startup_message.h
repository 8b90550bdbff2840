// Title and text of the start-up message box, shown by both windows.
#pragma once

#include "text/text.h"

namespace talmeric {

text startup_message_title();
text startup_message_text();

}  // namespace talmeric
