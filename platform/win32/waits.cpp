#include <windows.h>

#include "platform/waits.h"
#include "platform/win32/thread_start.h"

namespace talmeric {

HANDLE CreateThread(std::function<void()> routine) {
  return create_system_thread(std::move(routine));
}

void CloseHandle(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, bool wait_all,
                                DWORD milliseconds, DWORD wake_mask) {
  // The same refusals as everywhere: no handle, a null handle, or a wait for all.
  if (count == 0 || handles == nullptr || wait_all || count > MAXIMUM_WAIT_OBJECTS) {
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (handles[i] == nullptr) return WAIT_FAILED;
  }
  return ::MsgWaitForMultipleObjects(count, handles, FALSE, milliseconds, wake_mask);
}

}  // namespace talmeric
