#include "platform/clock.h"

#include <atomic>

namespace talmeric {

namespace {
std::atomic<tick_source> replaced_source{nullptr};
}  // namespace

std::uint32_t GetTickCount() {
  const tick_source source = replaced_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : system_tick_count();
}

std::int32_t tick_count_ms() {
  return static_cast<std::int32_t>(GetTickCount());
}

void set_tick_source_for_tests(tick_source source) {
  replaced_source.store(source, std::memory_order_release);
}

}  // namespace talmeric
