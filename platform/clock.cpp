#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace talmeric {

namespace {

std::atomic<tick_source> replaced_source{nullptr};

std::uint32_t system_ticks() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace

std::uint32_t GetTickCount() {
  const tick_source source = replaced_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : system_ticks();
}

std::int32_t tick_count_ms() {
  return static_cast<std::int32_t>(GetTickCount());
}

void set_tick_source_for_tests(tick_source source) {
  replaced_source.store(source, std::memory_order_release);
}

}  // namespace talmeric
