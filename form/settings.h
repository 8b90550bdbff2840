// The program's three settings: defaults fixed when the build is configured, each
// overridable at run time by an environment variable (used when set and not empty).
// Environment values are read as UTF-8 and converted to code page 936.
#pragma once

#include "text/text.h"

namespace talmeric {

// The chat group advertised at start-up. TALMERIC_CHAT_GROUP_NUMBER.
text chat_group_number();

// The page the embedded browser shows and reloads. TALMERIC_PRESENCE_PAGE_ADDRESS.
text presence_page_address();

// Host (and ":port" when not 80) of the hit-counter service. TALMERIC_HIT_COUNTER_HOST.
text hit_counter_host();

}  // namespace talmeric
