// What the program can tell about the machine it runs on: the processor's model, the
// logical processors this process may use, the system's release, and random bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talmeric {

// Logical processors this process may run on; at least 1.
int usable_processor_count();

// The processor's model as the system names it; "unknown processor" when it names none.
// At most 128 bytes (cut at a whole UTF-8 character), control characters as spaces.
std::string processor_model();

// The system's release: the kernel release on Linux ("6.1.0-13-amd64"), the version on
// Windows ("Windows 10.0.19045"); "unknown" when it cannot be read.
std::string system_release();

// Fills buffer with bytes from the system's random generator; false when it cannot.
bool system_random_bytes(void* buffer, std::size_t size);

// The processor model named in a /proc/cpuinfo text: the first "model name" (x86), else
// "Model" or "Hardware" (Arm boards), else "Processor"; "unknown processor" when none.
std::string processor_model_from_cpuinfo(std::string_view cpuinfo);

// A model name as a shared result holds it: trimmed, cut to 128 bytes at a whole UTF-8
// character, control characters as spaces; "unknown processor" when empty.
std::string clean_processor_model(std::string_view name);

}  // namespace talmeric
