// The window calls over the Qt widget tree.
//
// - Every QWidget is a window; its handle comes from the window registry.
// - Children of a window are its QWidget children that are not windows of their own,
//   in stacking order, topmost first: the reverse of QObject::children(), where the
//   last child is drawn on top. Parent 0 (the desktop) lists the top-level widgets.
// - A window's class is its Qt class name (metaObject()->className()); the browser
//   view's document window (document_window.h) reports "Internet Explorer_Server". The
//   view's document window is created the first time the view's children are listed.
// - "WM_HTML_GETOBJECT" sent to a document window answers a token for a snapshot of the
//   page, taken within the message's time limit and walked up to the scan goal;
//   ObjectFromLresult exchanges the token, once, for the document object.
#pragma once

#include "platform/linux/windows/dom_snapshot.h"
#include "platform/window_system.h"

namespace talmeric {

// Installs the process's Qt window system as the window_system backend. Idempotent.
// UI thread, with QApplication alive.
void install_qt_window_system();

// The element the program's scans of a document look for (dom_snapshot.h): snapshots
// taken from now on stop once past it. None at first: a snapshot then holds the body's
// elements up to the size bound. UI thread.
void set_document_scan_goal(dom_scan_goal goal);

}  // namespace talmeric
