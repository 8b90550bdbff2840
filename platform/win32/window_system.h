// The window calls of platform/window_system.h on Windows: the system's own windows and
// ObjectFromLresult. A window handle of the layer is the system's handle in 32 bits, as
// Windows keeps window handles on every architecture.
#pragma once

#include "platform/win32/system_headers.h"
#include "platform/window_system.h"

namespace talmeric {

::HWND to_system_window(talmeric::HWND window);
talmeric::HWND from_system_window(::HWND window);

class win32_window_system : public window_system {
 public:
  BOOL IsWindow(talmeric::HWND window) override;
  talmeric::HWND FindWindowExA(talmeric::HWND parent, talmeric::HWND after) override;
  int GetClassNameA(talmeric::HWND window, char* buffer, int size) override;
  LRESULT SendMessageTimeoutA(talmeric::HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                              UINT flags, UINT timeout_ms, DWORD_PTR* result) override;
  HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM wparam,
                            com_object* object) override;
  UINT RegisterWindowMessageA(const char* name) override;
};

// Installs one system window backend for the process (UI thread, at start-up).
void install_win32_window_system();

}  // namespace talmeric
