// The invisible browser on Windows: the system's WebBrowser control (IWebBrowser2) hosted
// in a child window of ours. The page loads silently: no script error boxes, alerts or
// leave-page prompts, no context menu, and the control never takes the keyboard focus.
#pragma once

#include <string>

#include "platform/win32/system_headers.h"

namespace talmeric::win32 {

class browser_site;

class browser_host {
 public:
  // Creates the control inside container (a child window that stays where it is put).
  // The UI thread must have called OleInitialize. When the system has no browser control,
  // the host stays empty and navigate does nothing.
  explicit browser_host(::HWND container);
  ~browser_host();
  browser_host(const browser_host&) = delete;
  browser_host& operator=(const browser_host&) = delete;

  // True when the control was created and activated in its container.
  bool created() const { return site_ != nullptr; }

  // Starts loading address (the same address again loads it again); returns the
  // control's answer, or E_FAIL when there is no control.
  HRESULT navigate(const std::wstring& address);

 private:
  browser_site* site_ = nullptr;
};

}  // namespace talmeric::win32
