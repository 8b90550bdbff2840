#include "platform/threads.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace talmeric {

namespace {
std::atomic<bool> creation_fails{false};
}

bool start_detached_thread(std::function<void()> routine) {
  if (creation_fails.load(std::memory_order_acquire)) return false;
  try {
    std::thread(std::move(routine)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void fail_thread_creation_for_tests(bool fail) {
  creation_fails.store(fail, std::memory_order_release);
}

}  // namespace talmeric
