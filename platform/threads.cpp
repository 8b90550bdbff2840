/*
 * Starts threads for callers that join or detach them, with an atomic switch that makes creation
 * fail on demand.
 */
#include "platform/threads.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace talmeric {

namespace {
std::atomic<bool> creation_fails{false};
}

std::optional<std::thread> start_thread(std::function<void()> routine) {
  if (thread_creation_fails_for_tests()) return std::nullopt;
  // std::thread reports a failed start by throwing system_error; callers get an empty result
  // instead.
  try {
    return std::thread(std::move(routine));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void fail_thread_creation_for_tests(bool fail) {
  creation_fails.store(fail, std::memory_order_release);
}

bool thread_creation_fails_for_tests() {
  return creation_fails.load(std::memory_order_acquire);
}

}  // namespace talmeric
