// Common controls 6 for the main window and its controls, not for the whole process.
// The process manifest leaves them out, so that the start-up box comes up before
// comctl32 is loaded at all; the window's own manifest (resource 3) brings them in for
// the code that makes the window's controls and the browser control.
#pragma once

#include "platform/win32/system_headers.h"

namespace talmeric::win32 {

// The resource id of the manifest that asks for common controls 6: the id of a manifest
// that the module activates itself, which the loader does not read at start.
constexpr int WINDOW_MANIFEST_RESOURCE = 3;

// While it lives, windows made on this thread get the controls of common controls 6.
// The first one loads comctl32 and registers its classes. Where the system cannot give
// the context, windows get the system's default controls and nothing else changes.
class common_controls_scope {
 public:
  common_controls_scope();
  ~common_controls_scope();
  common_controls_scope(const common_controls_scope&) = delete;
  common_controls_scope& operator=(const common_controls_scope&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

}  // namespace talmeric::win32
