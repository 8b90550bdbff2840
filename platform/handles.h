// Native window handles. A handle names a window through the window registry; 0 names
// none.
#pragma once

#include <cstdint>

namespace talmeric {

using HWND = std::uint32_t;

}  // namespace talmeric
