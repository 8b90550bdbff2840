#include "platform/linux/windows/window_registry.h"

#include <QPointer>
#include <QWidget>
#include <unordered_map>

#include "platform/linux/windows/qt_window_system.h"
#include "platform/window_system.h"

namespace talmeric {

namespace {

struct registry {
  HWND last_handle = 0;
  std::unordered_map<HWND, QPointer<QWidget>> widgets;
  // Keyed by the widget's QObject address, which is what destroyed() reports.
  std::unordered_map<const QObject*, HWND> handles;
};

registry& the_registry() {
  static registry entries;
  return entries;
}

// Keeps handle numbers positive as signed 32-bit values: the handle scan stops at the
// first value that is not greater than 0.
constexpr HWND largest_handle = 0x7FFFFFFF;

}  // namespace

HWND window_handle_of(QWidget* widget) {
  if (widget == nullptr) return 0;
  // Handles are given to widgets only for the window calls: make sure those answer for
  // the widget tree unless a test has put a window system of its own in place.
  if (installed_window_system() == nullptr) install_qt_window_system();
  registry& r = the_registry();
  if (auto found = r.handles.find(static_cast<const QObject*>(widget)); found != r.handles.end()) {
    return found->second;
  }
  if (r.last_handle == largest_handle) return 0;
  const HWND handle = ++r.last_handle;
  r.widgets.emplace(handle, QPointer<QWidget>(widget));
  r.handles.emplace(static_cast<const QObject*>(widget), handle);
  // Forget the widget as it goes, so that a later widget at the same address gets a
  // handle of its own. Handle numbers only grow, so the dead handle is never given out
  // again.
  QObject::connect(widget, &QObject::destroyed, [handle](QObject* gone) {
    registry& entries = the_registry();
    entries.handles.erase(gone);
    entries.widgets.erase(handle);
  });
  return handle;
}

QWidget* widget_of(HWND window) {
  registry& r = the_registry();
  auto found = r.widgets.find(window);
  if (found == r.widgets.end()) return nullptr;
  return found->second.data();
}

HWND registered_handle_of(const QWidget* widget) {
  registry& r = the_registry();
  auto found = r.handles.find(static_cast<const QObject*>(widget));
  return found == r.handles.end() ? 0 : found->second;
}

}  // namespace talmeric
