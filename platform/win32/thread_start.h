// CreateThread for a C++ routine: the Win32 backend's one way to start a thread.
#pragma once

#include <functional>

namespace talmeric {

// Starts routine on a new thread; the thread's handle, or null when it cannot be made
// (or while the test seam makes creation fail). The caller closes the handle.
void* create_system_thread(std::function<void()> routine);

}  // namespace talmeric
