// The timed work of a benchmark worker: a fixed busy loop.
#pragma once

#include <cstdint>

namespace talmeric {

// Iterations of the busy loop (not 1,410,065,408). Fixed: no setting changes it.
inline constexpr std::int32_t BUSY_LOOP_ITERATIONS = 1410065407;

// Runs the busy loop once on the calling thread: BUSY_LOOP_ITERATIONS load-add-stores
// of a volatile counter in this call's own stack frame, and nothing else.
void run_busy_loop();

}  // namespace talmeric
