#include <windows.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/threads.h"
#include "platform/win32/thread_start.h"

namespace talmeric {

namespace {

std::atomic<bool> creation_fails{false};

DWORD WINAPI run_routine(void* parameter) {
  std::unique_ptr<std::function<void()>> routine(static_cast<std::function<void()>*>(parameter));
  (*routine)();
  return 0;
}

}  // namespace

void* create_system_thread(std::function<void()> routine) {
  if (creation_fails.load(std::memory_order_acquire)) return nullptr;
  auto owned = std::make_unique<std::function<void()>>(std::move(routine));
  void* handle = ::CreateThread(nullptr, 0, &run_routine, owned.get(), 0, nullptr);
  if (handle == nullptr) return nullptr;
  owned.release();  // the thread deletes it
  return handle;
}

bool start_detached_thread(std::function<void()> routine) {
  void* handle = create_system_thread(std::move(routine));
  if (handle == nullptr) return false;
  ::CloseHandle(handle);
  return true;
}

std::optional<std::thread> start_thread(std::function<void()> routine) {
  if (creation_fails.load(std::memory_order_acquire)) return std::nullopt;
  try {
    return std::thread(std::move(routine));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void fail_thread_creation_for_tests(bool fail) {
  creation_fails.store(fail, std::memory_order_release);
}

}  // namespace talmeric
