// The browser control's document window: a small hidden child of the QWebEngineView,
// of window class "Internet Explorer_Server", created the first time the view's
// children are listed. Asked for its document, it has the engine take a snapshot of the
// page's body and waits for it within a time limit, letting the UI thread's events run
// meanwhile.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/windows/dom_snapshot.h"

class QWebEngineView;

namespace talmeric {

inline constexpr const char* document_window_class = "Internet Explorer_Server";

class document_window final : public QWidget {
  Q_OBJECT

 public:
  explicit document_window(QWebEngineView* view);

  // The view's document window, creating it when the view has none yet.
  static document_window* ensure_for(QWebEngineView* view);

  // A snapshot of the page's body, or nullptr when the engine gave none within
  // timeout_ms (renderer busy or gone, script failure, window closed meanwhile) or when
  // another request is already waiting on this thread.
  std::shared_ptr<const dom_snapshot> take_snapshot(int timeout_ms);

 private:
  QPointer<QWebEngineView> view_;
};

// Builds the snapshot from the engine's JSON answer; nullptr when it does not parse.
std::shared_ptr<const dom_snapshot> snapshot_from_json(const QByteArray& json);

}  // namespace talmeric
