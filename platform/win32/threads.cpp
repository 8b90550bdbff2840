/*
 * Starts threads that run a C++ callable, which travels to the new thread as a heap pointer
 * because CreateThread passes only one void*.
 */
#include <windows.h>

#include <memory>

#include "platform/threads.h"
#include "platform/win32/thread_start.h"

namespace talmeric {

namespace {

DWORD WINAPI run_routine(void* parameter) {
  std::unique_ptr<std::function<void()>> routine(static_cast<std::function<void()>*>(parameter));
  (*routine)();
  return 0;
}

}  // namespace

void* create_system_thread(std::function<void()> routine) {
  if (thread_creation_fails_for_tests()) return nullptr;
  auto owned = std::make_unique<std::function<void()>>(std::move(routine));
  void* handle = ::CreateThread(nullptr, 0, &run_routine, owned.get(), 0, nullptr);
  // owned still holds the callable here, so a failed start frees it.
  if (handle == nullptr) return nullptr;
  owned.release();  // the thread deletes it
  return handle;
}

bool start_detached_thread(std::function<void()> routine) {
  // Only the handle is closed afterwards; the thread runs on.
  void* handle = create_system_thread(std::move(routine));
  if (handle == nullptr) return false;
  ::CloseHandle(handle);
  return true;
}

}  // namespace talmeric
