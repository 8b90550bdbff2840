/*
 * Runs a routine on a thread nobody joins; false means no thread was started.
 */
#include "platform/threads.h"

namespace talmeric {

bool start_detached_thread(std::function<void()> routine) {
  std::optional<std::thread> thread = start_thread(std::move(routine));
  if (!thread) return false;
  thread->detach();
  return true;
}

}  // namespace talmeric
