// The engine side's entry point: browser_engine over Qt WebEngine, the browser control's
// page and profile, and the views' document windows.
#include <QUrl>
#include <QWebEngineView>

#include "platform/linux/windows/browser_engine.h"
#include "platform/linux/windows/browser_profile.h"
#include "platform/linux/windows/document_window.h"
#include "platform/linux/windows/unattended_page.h"

namespace talmeric {

namespace {

// Narrows the plain QWidget pointers of the interface to the WebEngine types behind them, so
// callers need not know those types. A null pointer or a widget of another kind is tolerated: load
// does nothing, and the other calls answer null or false.
class web_engine final : public browser_engine {
 public:
  QWidget* make_view(QWidget* parent) override {
    auto* view = new QWebEngineView(parent);
    // The view is the page's parent, so the page is deleted with it. The profile is only
    // referenced and has to outlive every page made on it.
    view->setPage(new unattended_page(&browser_profile(), view));
    return view;
  }

  void load(QWidget* view, const QUrl& address) override {
    if (auto* engine_view = qobject_cast<QWebEngineView*>(view)) engine_view->load(address);
  }

  QWidget* ensure_document_window(QWidget* widget) override {
    auto* view = qobject_cast<QWebEngineView*>(widget);
    return view != nullptr ? document_window::ensure_for(view) : nullptr;
  }

  bool is_document_window(const QWidget* widget) const override {
    return qobject_cast<const document_window*>(widget) != nullptr;
  }

  std::shared_ptr<const dom_snapshot> take_snapshot(QWidget* window, int timeout_ms,
                                                    const dom_scan_goal& goal) override {
    auto* target = qobject_cast<document_window*>(window);
    return target != nullptr ? target->take_snapshot(timeout_ms, goal) : nullptr;
  }
};

}  // namespace

}  // namespace talmeric

// C linkage keeps the symbol name unmangled and default visibility exports it even from a library
// built with hidden symbols, so it can be looked up by its plain name.
extern "C" __attribute__((visibility("default"))) talmeric::browser_engine*
talmeric_browser_engine() {
  // Never destroyed: views may outlive every static object.
  static auto* const engine = new talmeric::web_engine;
  return engine;
}
