/*
 * Keeps the state of the window's controls apart from the window itself. Captions and visibility
 * are shared between threads under one lock, while the view, timer periods and edit text belong to
 * the UI thread. A caption or visibility write stores the value first and then asks the view to
 * refresh, directly or through the UI queue, and the view reads the value back. open_control_model
 * has to run first, as caption and visibility writes are dropped until then.
 */
#include "form/control_model.h"

#include <array>
#include <mutex>
#include <thread>

#include "platform/message_queue.h"

namespace talmeric {

namespace {

struct shared_state {
  std::mutex lock;
  // Tested under the lock by each caption and visibility access, so a worker that outlives the
  // window writes nothing.
  bool open = false;
  std::array<text, control_count> captions;
  std::array<bool, control_count> visible{};
};

// Fields of the UI thread alone.
struct ui_state {
  control_view* view = nullptr;
  std::thread::id ui_thread;
  std::array<std::int32_t, control_count> periods{};
  std::array<text, control_count> edit_contents;
};

shared_state& shared() {
  // Never destroyed: worker threads may still write while the process ends.
  static auto* state = new shared_state;
  return *state;
}

ui_state& ui() {
  static auto* state = new ui_state;
  return *state;
}

bool on_ui_thread() {
  return std::this_thread::get_id() == ui().ui_thread;
}

// Runs update on the UI thread: at once when already there, else queued.
template <typename Update>
void update_screen(Update update) {
  // The view is tested when the update runs, not when it is queued, so an update still waiting at
  // close finds nullptr and does nothing.
  if (on_ui_thread()) {
    if (ui().view != nullptr) update(*ui().view);
    return;
  }
  post_to_ui_thread([update] {
    if (ui().view != nullptr) update(*ui().view);
  });
}

}  // namespace

void set_caption(control c, const text& caption) {
  {
    std::lock_guard guard(shared().lock);
    if (!shared().open) return;
    shared().captions[index_of(c)] = caption;
  }
  // Runs after the inner block has released the lock: the mutex is not recursive, and a view
  // calling get_caption from its refresh would otherwise lock it twice. Only the control's id is
  // passed on, so of two quick writes both refreshes may show the later one.
  update_screen([c](control_view& view) { view.refresh_caption(c); });
}

text get_caption(control c) {
  std::lock_guard guard(shared().lock);
  if (!shared().open) return text();
  return shared().captions[index_of(c)];
}

void set_visible(control c, bool visible) {
  {
    std::lock_guard guard(shared().lock);
    if (!shared().open) return;
    shared().visible[index_of(c)] = visible;
  }
  update_screen([c](control_view& view) { view.refresh_visible(c); });
}

bool is_visible(control c) {
  std::lock_guard guard(shared().lock);
  return shared().open && shared().visible[index_of(c)];
}

// A period of 0 means stopped, and negative values count as 0.
void set_timer_period(control timer, std::int32_t period_ms) {
  if (period_ms < 0) period_ms = 0;
  std::int32_t& current = ui().periods[index_of(timer)];
  // Setting the same period again leaves a running timer undisturbed, so its current interval is
  // not restarted.
  if (period_ms == current) return;
  current = period_ms;
  // Without a view the period is still recorded, and timer_period reports it.
  if (ui().view == nullptr) return;
  ui().view->stop_timer(timer);
  if (period_ms > 0) ui().view->start_timer(timer, period_ms);
}

std::int32_t timer_period(control timer) {
  return ui().periods[index_of(timer)];
}

void navigate_browser(control browser, const text& address) {
  if (ui().view != nullptr) ui().view->navigate(browser, address);
}

void set_edit_content(control edit, const text& content) {
  // Stored even without a view, so get_edit_content works when nothing is shown.
  ui().edit_contents[index_of(edit)] = content;
  if (ui().view != nullptr) ui().view->show_edit_content(edit, content);
}

text get_edit_content(control edit) {
  return ui().edit_contents[index_of(edit)];
}

HWND control_window_handle(control c) {
  return ui().view != nullptr ? ui().view->window_handle(c) : 0;
}

void open_control_model(control_view* view) {
  {
    std::lock_guard guard(shared().lock);
    for (control c : all_controls()) {
      shared().captions[index_of(c)] = initial_caption(c);
      shared().visible[index_of(c)] = initially_visible(c);
    }
    // Set under the same lock as the initial values, so no other thread sees an open model with
    // captions of an earlier session.
    shared().open = true;
  }
  ui().view = view;
  ui().ui_thread = std::this_thread::get_id();
  // Zero matches timers that are not running; a leftover period would make set_timer_period take
  // an equal new one for unchanged and never start the timer.
  ui().periods.fill(0);
  for (text& content : ui().edit_contents) content = text();
}

void close_control_model() {
  {
    std::lock_guard guard(shared().lock);
    // Closing the shared part first stops new writes before the view is detached.
    shared().open = false;
    for (text& caption : shared().captions) caption = text();
  }
  ui().view = nullptr;
}

}  // namespace talmeric
