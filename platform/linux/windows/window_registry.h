// Window handles for Qt widgets.
//
// A handle is a small positive 32-bit number given to a widget the first time it is
// asked for. Handles are never reused: once its widget is gone a handle names nothing,
// and widget_of gives nullptr for it from then on.
//
// UI thread only.
#pragma once

#include "platform/handles.h"

class QWidget;

namespace talmeric {

// The widget's handle, registering the widget on first use; 0 for nullptr.
HWND window_handle_of(QWidget* widget);

// The widget a handle names, or nullptr when the handle is 0, was never given, or its
// widget has been destroyed.
QWidget* widget_of(HWND window);

// The handle already given to widget, or 0 when it has none (registers nothing).
HWND registered_handle_of(const QWidget* widget);

}  // namespace talmeric
