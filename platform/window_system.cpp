/*
 * Routes the window and COM calls to whichever backend is installed and defines what happens
 * without one. The free functions load the backend pointer once per call; with none, window calls
 * report failure, while message registration and COM initialisation still work through the helpers
 * here. The base class's default methods use those same helpers, so the message table and the
 * per-thread COM count are shared by both routes.
 */
#include "platform/window_system.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace talmeric {

namespace {

std::atomic<window_system*> installed{nullptr};

thread_local int com_initialisations = 0;

// Registered message names, ASCII case folded, and their numbers.
struct message_table {
  std::mutex lock;
  std::map<std::string, UINT> numbers;
  UINT next = 0xC000;
};

message_table& messages() {
  // Never destroyed: a late caller during exit still finds it.
  static auto* table = new message_table;
  return *table;
}

std::string fold_ascii(const char* name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

constexpr int class_name_limit = 256;

UINT register_message(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  message_table& table = messages();
  std::lock_guard guard(table.lock);
  // A known name keeps its number: "abc" as the first name gets 0xC000, "ABC" finds it again, and
  // the next new name gets 0xC001.
  auto [entry, added] = table.numbers.try_emplace(fold_ascii(name), table.next);
  if (added) {
    // 0xFFFF is never handed out: once next reaches it, new names get 0 and known ones still
    // resolve.
    if (table.next == 0xFFFF) {
      table.numbers.erase(entry);
      return 0;
    }
    ++table.next;
  }
  return entry->second;
}

HRESULT initialize_com() {
  const HRESULT system = system_co_initialize();
  // A failed start is not counted, so it needs no matching uninitialize_com.
  if (system < 0) return system;
  // The result follows this thread's count rather than the system's answer: a count of 0 gives
  // S_OK, 1 gives S_FALSE.
  return com_initialisations++ == 0 ? S_OK : S_FALSE;
}

void uninitialize_com() {
  // An unmatched call stops here, so it cannot undo an initialisation made elsewhere on the
  // thread.
  if (com_initialisations == 0) return;
  --com_initialisations;
  system_co_uninitialize();
}

}  // namespace

UINT window_system::RegisterWindowMessageA(const char* name) {
  return register_message(name);
}

HRESULT window_system::CoInitialize(void*) {
  return initialize_com();
}

void window_system::CoUninitialize() {
  uninitialize_com();
}

bool window_system::com_initialized_on_this_thread() {
  return com_initialisations > 0;
}

void install_window_system(window_system* backend) {
  // Release here pairs with the acquire in installed_window_system, so a thread that sees the
  // pointer also sees the backend fully built.
  installed.store(backend, std::memory_order_release);
}

window_system* installed_window_system() {
  return installed.load(std::memory_order_acquire);
}

BOOL IsWindow(HWND window) {
  window_system* backend = installed_window_system();
  return backend != nullptr && window != 0 ? backend->IsWindow(window) : 0;
}

HWND FindWindowExA(HWND parent, HWND after, const char* class_name, const char* window_name) {
  window_system* backend = installed_window_system();
  // Windows here have no titles: a title filter finds nothing.
  if (backend == nullptr || window_name != nullptr) return 0;
  HWND child = backend->FindWindowExA(parent, after);
  if (class_name == nullptr) return child;
  char buffer[class_name_limit];
  // Each rejected child becomes the starting point of the next search: with classes A, B, b in Z
  // order and a search for b, the second window is returned.
  while (child != 0) {
    if (backend->GetClassNameA(child, buffer, class_name_limit) > 0 &&
        fold_ascii(buffer) == fold_ascii(class_name)) {
      return child;
    }
    child = backend->FindWindowExA(parent, child);
  }
  return 0;
}

int GetClassNameA(HWND window, char* buffer, int size) {
  window_system* backend = installed_window_system();
  if (backend == nullptr || buffer == nullptr || size <= 0) return 0;
  return backend->GetClassNameA(window, buffer, size);
}

UINT RegisterWindowMessageA(const char* name) {
  window_system* backend = installed_window_system();
  return backend != nullptr ? backend->RegisterWindowMessageA(name) : register_message(name);
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, DWORD_PTR* result) {
  window_system* backend = installed_window_system();
  if (backend == nullptr) return 0;
  return backend->SendMessageTimeoutA(window, message, wparam, lparam, flags, timeout_ms, result);
}

HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM wparam, com_object* object) {
  // Checked before the backend, so a null object gives E_POINTER even when none is installed.
  if (object == nullptr) return E_POINTER;
  window_system* backend = installed_window_system();
  if (backend == nullptr) return E_INVALIDARG;
  return backend->ObjectFromLresult(answer, iid, wparam, object);
}

HRESULT CoInitialize(void* reserved) {
  window_system* backend = installed_window_system();
  return backend != nullptr ? backend->CoInitialize(reserved) : initialize_com();
}

void CoUninitialize() {
  window_system* backend = installed_window_system();
  if (backend != nullptr) {
    backend->CoUninitialize();
  } else {
    uninitialize_com();
  }
}

}  // namespace talmeric
