// GetTickCount and the program's view of it.
#pragma once

#include <cstdint>

namespace talmeric {

// Milliseconds since the system started, 32 bits, wrapping to 0 every 2^32 ms.
std::uint32_t GetTickCount();

// The system's own tick count, as the backend reads it (GetTickCount without the test
// seam).
std::uint32_t system_tick_count();

// The tick count handed over as a signed 32-bit integer (values of 2^31 and more read
// as negative).
std::int32_t tick_count_ms();

// Test seam: replaces the tick source (nullptr restores the system clock).
using tick_source = std::uint32_t (*)();
void set_tick_source_for_tests(tick_source source);

}  // namespace talmeric
