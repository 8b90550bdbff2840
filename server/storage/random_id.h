// Random ids that nobody can guess, from the kernel's generator.
#pragma once

#include <string>

namespace talmeric::service {

// 32 lower-case hex digits (128 random bits). Empty in the unlikely case that no random
// bytes could be had.
std::string random_hex_id();

}  // namespace talmeric::service
