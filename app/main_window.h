// The main window: every control of the control table, and the view through which the
// control model shows what it stores.
#pragma once

#include <QWidget>
#include <array>

// moc cannot read the control names; it needs none of these declarations.
#ifndef Q_MOC_RUN
#include "form/control_model.h"
#include "form/controls.h"
#endif

class QLabel;
class QPlainTextEdit;
class QTimer;

namespace talmeric {

class browser_control;

class main_window final : public QWidget, public control_view {
  Q_OBJECT

 public:
  // Creates every control in its initial state and opens the control model on this
  // window; 超文本浏览框1 starts loading the presence page once the event loop runs
  // (platform/linux/windows/browser_control.h).
  main_window();
  // Closes the control model, then destroys the controls.
  ~main_window() override;

  // The widget of a drawn control; nullptr for the timers.
  QWidget* widget_of(control c) const { return widgets_[index_of(c)]; }
  // The QTimer of 时钟1 or 时钟2; nullptr for every other control.
  QTimer* timer_of(control c) const { return timers_[index_of(c)]; }

  // Places the window's frame centred on its screen's available area.
  void centre_on_screen();

  void refresh_caption(control c) override;
  void refresh_visible(control c) override;
  void start_timer(control timer, std::int32_t period_ms) override;
  void stop_timer(control timer) override;
  void navigate(control browser, const text& address) override;
  void show_edit_content(control edit, const text& content) override;
  HWND window_handle(control c) override;

 signals:
  // The user closed the window (title-bar button or system menu).
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void create_controls();

  std::array<QWidget*, control_count> widgets_{};
  std::array<QTimer*, control_count> timers_{};
  browser_control* browser_ = nullptr;
  QPlainTextEdit* edit_box_ = nullptr;
};

}  // namespace talmeric
