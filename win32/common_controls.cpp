#include "win32/common_controls.h"

// system_headers.h first: commctrl.h needs its types.
#include <commctrl.h>

namespace talmeric::win32 {

namespace {

HANDLE window_context() {
  static const HANDLE context = [] {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = length > 0 && length < MAX_PATH ? program : nullptr;
    request.hModule = GetModuleHandleW(nullptr);
    request.lpResourceName = MAKEINTRESOURCEW(WINDOW_MANIFEST_RESOURCE);
    return CreateActCtxW(&request);
  }();
  return context;
}

}  // namespace

common_controls_scope::common_controls_scope() {
  const HANDLE context = window_context();
  active_ = context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie_) != FALSE;
  // comctl32 is loaded at this first call (a delayed import), so under the context it is
  // version 6.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)registered;
}

common_controls_scope::~common_controls_scope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

}  // namespace talmeric::win32
