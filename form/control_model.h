// The control model: the one way the rest of the program reaches the window's controls.
//
// Captions, visibility flags and the edit box's text are stored here under one short
// lock. A write from any thread stores the value and hands the screen update to the UI
// thread through its message queue without waiting. After the window is gone
// (close_control_model), writes do nothing and reads are empty.
#pragma once

#include <cstdint>

#include "form/controls.h"
#include "platform/handles.h"
#include "text/text.h"

namespace talmeric {

// What the window does for the model, always on the UI thread.
class control_view {
 public:
  virtual ~control_view() = default;
  // Show the caption / visibility now stored for c (read it with get_caption / is_visible).
  virtual void refresh_caption(control c) = 0;
  virtual void refresh_visible(control c) = 0;
  virtual void start_timer(control timer, std::int32_t period_ms) = 0;
  virtual void stop_timer(control timer) = 0;
  virtual void navigate(control browser, const text& address) = 0;
  virtual void show_edit_content(control edit, const text& content) = 0;
  virtual HWND window_handle(control c) = 0;
};

// Any thread.
void set_caption(control c, const text& caption);
text get_caption(control c);
void set_visible(control c, bool visible);
bool is_visible(control c);

// UI thread only.
void set_timer_period(control timer, std::int32_t period_ms);
std::int32_t timer_period(control timer);
void navigate_browser(control browser, const text& address);
void set_edit_content(control edit, const text& content);
text get_edit_content(control edit);
HWND control_window_handle(control c);

// Lifecycle, UI thread only. open_control_model puts every control in its initial
// state and attaches the view (which may be nullptr: nothing is shown); the calling
// thread becomes the UI thread. close_control_model detaches the view; from then on
// writes do nothing and reads are empty, until the next open.
void open_control_model(control_view* view);
void close_control_model();

}  // namespace talmeric
