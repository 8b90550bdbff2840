// The worker's busy loop written out again in a translation unit of its own, built with
// the same flags: the yardstick the production loop is timed against.
#include <cstdint>

namespace talmeric::perf {

__attribute__((noinline, no_sanitize("address", "undefined", "thread"))) void
reference_busy_loop() {
  volatile std::int32_t counter = 0;
  for (std::int32_t index = 1; index <= 1410065407; index = index + 1) {
    counter = counter + 1;
  }
}

}  // namespace talmeric::perf
