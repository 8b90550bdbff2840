/*
 * Carries the layer's window calls to the Windows API, converting handles between the layer's
 * 32-bit form and the system's pointer form on the way. The methods mainly forward;
 * ObjectFromLresult does more, turning a message answer into a late-bound object through
 * IDispatch. install_win32_window_system must run before the layer's free functions can reach this
 * backend.
 */
#include "platform/win32/window_system.h"

#include <oleacc.h>

#include <cstring>

#include "platform/win32/dispatch_object.h"

namespace talmeric {

::HWND to_system_window(talmeric::HWND window) {
  // Window handles are 32-bit values, sign-extended on 64-bit Windows.
  return reinterpret_cast<::HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(window)));
}

// Keeps the low 32 bits; to_system_window restores the rest by sign extension, so 0x80010002
// becomes 0xFFFFFFFF80010002 on 64-bit Windows and comes back unchanged.
talmeric::HWND from_system_window(::HWND window) {
  return static_cast<talmeric::HWND>(reinterpret_cast<std::uintptr_t>(window));
}

BOOL win32_window_system::IsWindow(talmeric::HWND window) {
  return ::IsWindow(to_system_window(window));
}

talmeric::HWND win32_window_system::FindWindowExA(talmeric::HWND parent, talmeric::HWND after) {
  return from_system_window(
      ::FindWindowExA(to_system_window(parent), to_system_window(after), nullptr, nullptr));
}

int win32_window_system::GetClassNameA(talmeric::HWND window, char* buffer, int size) {
  return ::GetClassNameA(to_system_window(window), buffer, size);
}

LRESULT win32_window_system::SendMessageTimeoutA(talmeric::HWND window, UINT message, WPARAM wparam,
                                                 LPARAM lparam, UINT flags, UINT timeout_ms,
                                                 DWORD_PTR* result) {
  ::DWORD_PTR answer = 0;
  const LRESULT sent = ::SendMessageTimeoutA(to_system_window(window), message, wparam, lparam,
                                             flags, timeout_ms, &answer);
  // Stored only on an answer, so the caller's value survives a time-out.
  if (sent != 0 && result != nullptr) *result = static_cast<DWORD_PTR>(answer);
  return sent;
}

HRESULT win32_window_system::ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM wparam,
                                               com_object* object) {
  if (object == nullptr) return E_POINTER;
  ::GUID wanted;
  static_assert(sizeof wanted == sizeof iid);
  std::memcpy(&wanted, &iid, sizeof wanted);
  void* found = nullptr;
  const HRESULT result = ::ObjectFromLresult(answer, wanted, wparam, &found);
  // A success code without an object counts as failure too, as E_FAIL.
  if (FAILED(result) || found == nullptr) return FAILED(result) ? result : E_FAIL;
  // Every interface the program asks for is late-bound: reach it through IDispatch.
  auto* unknown = static_cast<IUnknown*>(found);
  IDispatch* dispatch = nullptr;
  const HRESULT queried =
      unknown->QueryInterface(::IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  // The queried interface holds a reference of its own, so this one can go; dispatch's goes once
  // wrap_dispatch has added its own.
  unknown->Release();
  if (FAILED(queried) || dispatch == nullptr) return E_NOINTERFACE;
  *object = wrap_dispatch(dispatch);
  dispatch->Release();
  return S_OK;
}

UINT win32_window_system::RegisterWindowMessageA(const char* name) {
  return ::RegisterWindowMessageA(name);
}

void install_win32_window_system() {
  // Static, because the layer keeps only the pointer.
  static win32_window_system system;
  install_window_system(&system);
}

}  // namespace talmeric
