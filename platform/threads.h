// CreateThread with the handle closed at once: the one way the program starts its own
// detached threads.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace talmeric {

// Starts a thread that runs routine and ends when it returns. Nothing can wait for,
// join or stop it. True when the thread was created.
bool start_detached_thread(std::function<void()> routine);

// Starts a thread that runs routine, for a caller that joins or detaches it. Empty when
// the thread cannot be created.
std::optional<std::thread> start_thread(std::function<void()> routine);

// Test seam: while set, thread creation fails as if the system had no room for it.
void fail_thread_creation_for_tests(bool fail);
bool thread_creation_fails_for_tests();

}  // namespace talmeric
