// The embedded browser control: a plain widget from the window's creation, whose engine
// view (and the web engine with it, loaded then: browser_engine.h) is made once the event
// loop runs. Loading and starting the engine takes a good part of a second; made this way
// it starts while the start-up message box is already on the screen, and the control's
// first page is still requested while the box is up.
//
// The view fills the control and is its only child widget; its profile is the process's
// browser profile (browser_profile.h). When the engine cannot be loaded the control stays
// empty.
#pragma once

#include <QUrl>
#include <QWidget>

namespace talmeric {

class browser_control final : public QWidget {
  Q_OBJECT

 public:
  explicit browser_control(QWidget* parent);
  ~browser_control() override;

  // Loads address: at once when the view exists, else once it is made. Loading the
  // address shown loads it again.
  void navigate(const QUrl& address);

  // The engine view (a QWebEngineView); nullptr until it is made.
  QWidget* view() const { return view_; }

  // Makes the view now if it is not there yet, and returns it; nullptr when the engine
  // cannot be loaded.
  QWidget* ensure_view();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* view_ = nullptr;
  QUrl pending_address_;
};

}  // namespace talmeric
