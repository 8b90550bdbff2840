/*
 * Answers Win32-style window calls from the Qt widget tree, using the window registry to turn
 * handles into widgets and back. A document request takes two calls: SendMessageTimeoutA has the
 * browser engine take a snapshot, wraps it in a document object and parks it under a number, and
 * ObjectFromLresult later trades that number for the object. The scan goal, the number counter and
 * the parked answers live in one backend object without a lock, so the calls belong on the UI
 * thread.
 */
#include "platform/linux/windows/qt_window_system.h"

#include <QApplication>
#include <QByteArray>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/linux/windows/browser_engine.h"
#include "platform/linux/windows/document_window.h"
#include "platform/linux/windows/window_registry.h"

namespace talmeric {

namespace {

// Answers not yet exchanged for their document; the oldest goes when the list is full.
constexpr std::size_t unclaimed_answer_limit = 8;

class qt_window_system final : public window_system {
 public:
  BOOL IsWindow(HWND window) override { return widget_of(window) != nullptr ? 1 : 0; }

  // Keeps no position between calls: the sibling list is built anew and searched for after. With
  // children A, B, C, passing A gives next = 1 and so B, while passing C gives 3, which is past
  // the end, and the answer is 0. A sibling that has been destroyed or moved elsewhere since the
  // last call also ends the scan with 0.
  HWND FindWindowExA(HWND parent, HWND after) override {
    QList<QWidget*> children;
    if (parent == 0) {
      children = QApplication::topLevelWidgets();
    } else {
      QWidget* widget = widget_of(parent);
      if (widget == nullptr) return 0;
      children = children_topmost_first(widget);
    }
    qsizetype next = 0;
    if (after != 0) {
      QWidget* previous = widget_of(after);
      const qsizetype at = previous != nullptr ? children.indexOf(previous) : -1;
      if (at < 0) return 0;
      next = at + 1;
    }
    return next < children.size() ? window_handle_of(children[next]) : 0;
  }

  int GetClassNameA(HWND window, char* buffer, int size) override {
    QWidget* widget = widget_of(window);
    if (widget == nullptr || buffer == nullptr || size <= 0) return 0;
    const browser_engine* engine = loaded_browser_engine();
    const QByteArray name = engine != nullptr && engine->is_document_window(widget)
                                ? QByteArray(document_window_class)
                                : QByteArray(widget->metaObject()->className());
    // One byte is kept for the terminator, so a longer name is cut: "QWidget" into a buffer of 5
    // gives "QWid" and returns 4.
    const int copied = std::min<int>(static_cast<int>(name.size()), size - 1);
    std::memcpy(buffer, name.constData(), static_cast<std::size_t>(copied));
    buffer[copied] = '\0';
    return copied;
  }

  LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM, LPARAM, UINT, UINT timeout_ms,
                              DWORD_PTR* result) override {
    browser_engine* engine = loaded_browser_engine();
    QWidget* target = widget_of(window);
    // The test against 0 keeps message 0 from matching should the registration itself yield 0.
    if (engine == nullptr || target == nullptr || !engine->is_document_window(target) ||
        message == 0 || message != RegisterWindowMessageA("WM_HTML_GETOBJECT")) {
      return 0;
    }
    // The engine takes a signed limit; without the clamp 0xFFFFFFFF would arrive as -1.
    const int limit = static_cast<int>(std::min<UINT>(timeout_ms, 0x7FFFFFFF));
    std::shared_ptr<const dom_snapshot> snapshot = engine->take_snapshot(target, limit, goal_);
    if (snapshot == nullptr) return 0;
    // Incremented before use, so the first token is 1 and 0 is never handed out; ObjectFromLresult
    // relies on that when it refuses values of 0 or less.
    const LRESULT token = ++last_token_;
    unclaimed_.emplace_back(token, com_object(make_snapshot_document(std::move(snapshot))));
    // A ninth unclaimed answer pushes out the first, whose token then gets E_INVALIDARG.
    if (unclaimed_.size() > unclaimed_answer_limit) unclaimed_.pop_front();
    if (result != nullptr) *result = static_cast<DWORD_PTR>(token);
    return 1;
  }

  void set_goal(dom_scan_goal goal) { goal_ = std::move(goal); }

  HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM, com_object* object) override {
    if (object == nullptr) return E_POINTER;
    if (!com_initialized_on_this_thread()) return CO_E_NOTINITIALIZED;
    // Checked before the lookup, so asking for the wrong interface leaves the answer parked and
    // the token still good.
    if (iid != IID_IHTMLDocument && iid != IID_IDispatch) return E_NOINTERFACE;
    auto found = std::find_if(unclaimed_.begin(), unclaimed_.end(),
                              [answer](const auto& entry) { return entry.first == answer; });
    if (answer <= 0 || found == unclaimed_.end()) return E_INVALIDARG;
    *object = std::move(found->second);
    // The entry goes together with its object, so a second exchange of the same token finds
    // nothing.
    unclaimed_.erase(found);
    return S_OK;
  }

 private:
  static QList<QWidget*> children_topmost_first(QWidget* widget) {
    // Must come before children() is read: it may add the document window as a child, and this
    // listing has to include it.
    if (browser_engine* engine = loaded_browser_engine()) engine->ensure_document_window(widget);
    QList<QWidget*> children;
    const QObjectList& objects = widget->children();
    for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
      // children() also holds objects such as layouts and timers; this test is what makes the
      // static_cast below valid.
      if (!(*it)->isWidgetType()) continue;
      auto* child = static_cast<QWidget*>(*it);
      if (!child->isWindow()) children.append(child);
    }
    return children;
  }

  LRESULT last_token_ = 0;
  dom_scan_goal goal_;
  std::deque<std::pair<LRESULT, com_object>> unclaimed_;
};

qt_window_system& the_qt_window_system() {
  // Never destroyed: the backend must outlive every call, exit included.
  static auto* backend = new qt_window_system;
  return *backend;
}

}  // namespace

void install_qt_window_system() {
  install_window_system(&the_qt_window_system());
}

void set_document_scan_goal(dom_scan_goal goal) {
  the_qt_window_system().set_goal(std::move(goal));
}

}  // namespace talmeric
