// Windows of another component, and the COM calls that reach a browser's document:
// IsWindow, FindWindowExA, GetClassNameA, RegisterWindowMessageA, SendMessageTimeoutA,
// ObjectFromLresult, CoInitialize, CoUninitialize.
//
// The calls go to an installed `window_system` backend: the window toolkit installs the
// real one (platform/linux/windows/qt_window_system.h), tests install a fake window tree.
// Without a backend every window call fails: no window exists.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/handles.h"

#if defined(_WIN32)
#include "platform/win32/system_headers.h"
#endif

namespace talmeric {

using BOOL = int;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DWORD_PTR = std::uintptr_t;

#if !defined(_WIN32)
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
#endif

class window_system {
 public:
  virtual ~window_system() = default;

  // Nonzero exactly when window names an existing window.
  virtual BOOL IsWindow(HWND window) = 0;
  // The first child of parent when after is 0, else the sibling after `after`, in Z
  // order (topmost first); 0 when there is none. The class and title filters of the
  // Windows call are not offered: the program passes NULL for both.
  virtual HWND FindWindowExA(HWND parent, HWND after) = 0;
  // Copies the class name into buffer, cut to size - 1 bytes and NUL-terminated, and
  // returns the number of bytes copied without the NUL; 0 on failure, buffer untouched.
  virtual int GetClassNameA(HWND window, char* buffer, int size) = 0;
  // Sends message and waits at most timeout_ms for the answer. Returns nonzero and
  // stores the answer in *result when the window answered; 0 on time-out or failure,
  // *result untouched.
  virtual LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT flags, UINT timeout_ms, DWORD_PTR* result) = 0;
  // Turns the answer of "WM_HTML_GETOBJECT" into the document object. S_OK and a new
  // reference in *object, or a failure code.
  virtual HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM wparam,
                                    com_object* object) = 0;

  // The same number for the same name (ASCII case ignored) every time, from 0xC000 up;
  // 0 for an empty name. Shared by every backend.
  virtual UINT RegisterWindowMessageA(const char* name);
  // Per-thread COM initialisation count: S_OK on the first call of a thread, S_FALSE on
  // later ones; CoUninitialize undoes one call.
  virtual HRESULT CoInitialize(void* reserved);
  virtual void CoUninitialize();

 protected:
  // True between a thread's CoInitialize and its matching CoUninitialize.
  static bool com_initialized_on_this_thread();
};

// Installs the backend (nullptr removes it). UI thread; the backend must outlive its use.
void install_window_system(window_system* backend);
window_system* installed_window_system();

// The calls, on the installed backend.
BOOL IsWindow(HWND window);
HWND FindWindowExA(HWND parent, HWND after, const char* class_name, const char* window_name);
int GetClassNameA(HWND window, char* buffer, int size);
UINT RegisterWindowMessageA(const char* name);
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, DWORD_PTR* result);
HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM wparam, com_object* object);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

}  // namespace talmeric
