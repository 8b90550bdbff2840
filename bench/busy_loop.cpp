// Kept alone in its translation unit and built with the same optimisation in every
// build type; sanitizers leave it uninstrumented, so no build adds work to the loop.
#include "bench/busy_loop.h"

namespace talmeric {

__attribute__((noinline, no_sanitize("address", "undefined", "thread"))) void run_busy_loop() {
  // volatile: every iteration reads and writes the counter in memory; the optimiser may
  // neither drop the loop nor fold its increments.
  volatile std::int32_t counter = 0;
  for (std::int32_t index = 1; index <= BUSY_LOOP_ITERATIONS; index = index + 1) {
    counter = counter + 1;
  }
}

}  // namespace talmeric
