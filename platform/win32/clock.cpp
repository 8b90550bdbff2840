/*
 * Reads the system's millisecond tick count, which wraps to 0 after about 49.7 days.
 */
#include <windows.h>

#include "platform/clock.h"

namespace talmeric {

std::uint32_t system_tick_count() {
  return ::GetTickCount();
}

}  // namespace talmeric
