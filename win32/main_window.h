// The main window on Windows: every control of the form model as a child window of its
// own, whose window text is its caption, and the view through which the control model
// shows what it stores.
#pragma once

#include <array>
#include <memory>

#include "form/control_model.h"
#include "form/controls.h"
#include "platform/win32/system_headers.h"

namespace talmeric::win32 {

class browser_host;

// The system's window handles here, not the form model's.
using HWND = ::HWND;

class main_window final : public control_view {
 public:
  // Opens the control model on the window. The window itself (hidden), its controls,
  // pictures and browser control come from a timer once the start-up box is up, or with
  // the first call that needs them.
  main_window();
  // Closes the control model, then destroys the window.
  ~main_window() override;
  main_window(const main_window&) = delete;
  main_window& operator=(const main_window&) = delete;

  // Centres the window on the work area and shows it.
  void show();

  HWND window() const { return window_; }
  HWND child(control c) const { return children_[index_of(c)]; }

  void refresh_caption(control c) override;
  void refresh_visible(control c) override;
  void start_timer(control timer, std::int32_t period_ms) override;
  void stop_timer(control timer) override;
  void navigate(control browser, const text& address) override;
  void show_edit_content(control edit, const text& content) override;
  talmeric::HWND window_handle(control c) override;

  // Makes what is not made yet: the window, its controls, pictures and browser control.
  void make_browser();

  // The window procedure's work for this window.
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void make_window();
  void make_controls();
  void create_controls();
  void start_ole();
  void load_pictures();
  int scaled(int pixels) const;

  HWND window_ = nullptr;
  int dpi_ = 96;
  std::array<HWND, control_count> children_{};
  std::array<HFONT, 5> fonts_{};       // by label style
  std::array<HBITMAP, 4> pictures_{};  // start, busy, banner, emblem
  HBRUSH white_ = nullptr;
  std::unique_ptr<browser_host> browser_;
  bool ole_started_ = false;
  UINT_PTR deferred_timer_ = 0;
};

}  // namespace talmeric::win32
