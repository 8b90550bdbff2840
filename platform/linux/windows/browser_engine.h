// The web engine, reached through one table of entry points.
//
// The engine's libraries alone take longer to load than the whole start-up of a plain
// window program, so the window program does not link them: they come with a module
// (talmeric-browser.so, made of the engine-side files of this folder; private_modules.h)
// that the browser control loads when it makes its view, once the start-up box is on the screen.
// Programs that link those files themselves (the tests, perf/) use them directly.
//
// Everything the rest of the program asks of the engine goes through browser_engine;
// widgets it hands out are plain QWidgets to the caller.
#pragma once

#include <memory>

class QUrl;
class QWidget;

namespace talmeric {

struct dom_scan_goal;
struct dom_snapshot;

class browser_engine {
 public:
  virtual ~browser_engine() = default;

  // A new engine view, child of parent, showing the browser control's page (its profile
  // is the process's browser profile). UI thread.
  virtual QWidget* make_view(QWidget* parent) = 0;
  // Loads address into a view made by make_view.
  virtual void load(QWidget* view, const QUrl& address) = 0;
  // When widget is an engine view: its document window, made on first use. Else nullptr.
  virtual QWidget* ensure_document_window(QWidget* widget) = 0;
  // Whether widget is a view's document window.
  virtual bool is_document_window(const QWidget* widget) const = 0;
  // A snapshot of the page's body walked up to goal, taken through a document window
  // within timeout_ms; nullptr when none came (see document_window::take_snapshot).
  virtual std::shared_ptr<const dom_snapshot> take_snapshot(QWidget* document_window,
                                                            int timeout_ms,
                                                            const dom_scan_goal& goal) = 0;

 protected:
  browser_engine() = default;
  browser_engine(const browser_engine&) = default;
  browser_engine& operator=(const browser_engine&) = default;
};

// The engine, loading its module on the first call when the program does not link it;
// nullptr when the module cannot be loaded (the reason is written to standard error, once,
// and later calls return nullptr at once). The module is never unloaded. UI thread.
browser_engine* load_browser_engine();

// The engine when it is linked or its module is loaded already; nullptr otherwise. Loads
// nothing.
browser_engine* loaded_browser_engine();

}  // namespace talmeric

// The engine's entry point. Defined by the engine side of this folder: in the module,
// where the loader looks it up, or in a program that links that side, where it is used
// at once. Declared weak, so a program without the engine side links and loads the module.
extern "C" talmeric::browser_engine* talmeric_browser_engine() __attribute__((weak));
