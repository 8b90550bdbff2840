// Threads that can be waited on, and MsgWaitForMultipleObjects.
//
// A HANDLE names a waitable object that is signalled once and stays signalled; the
// handle of a thread made by CreateThread is signalled when the thread has ended: a wait
// that sees it signalled returns only after the thread's own end-of-thread cleanup (its
// libraries' per-thread state included) has run. Closing a handle only lets go of it: a
// thread cannot be ended from outside, so a thread nobody waits for any more runs to its
// end on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#endif

namespace talmeric {

using DWORD = std::uint32_t;

#if !defined(_WIN32)
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD QS_ALLEVENTS = 0x04BF;
#endif

#if defined(_WIN32)
// The thread's own Windows handle.
using HANDLE = void*;
#else
// A waitable object of the layer's own (platform/linux/waitable_object.h).
class waitable_object;
using HANDLE = std::shared_ptr<waitable_object>;
#endif

// Starts routine on a new thread at once. The handle is signalled when routine has
// returned; a wait that sees it also waits for the thread's end. Null when the thread
// cannot be created.
HANDLE CreateThread(std::function<void()> routine);

// Lets go of the handle and makes it null. The thread, if any, is not affected.
void CloseHandle(HANDLE& handle);

// Waits until one of the handles is signalled (WAIT_OBJECT_0 + its index), the time
// limit passes (WAIT_TIMEOUT), or, on the thread that dispatches the message queue and
// with a non-zero wake_mask, until messages may be waiting (WAIT_OBJECT_0 + count). That
// thread's window system does not announce its messages, so its wait wakes every few
// milliseconds to let the caller dispatch them. A count of 0, a null handle or
// wait_all (not supported) fail at once with WAIT_FAILED. INFINITE waits without limit.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool wait_all,
                                DWORD milliseconds, DWORD wake_mask);

}  // namespace talmeric
