#include "platform/windows/browser_control.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include "platform/windows/browser_engine.h"

namespace talmeric {

namespace {

// A window shown but not exposed yet is about to reach the screen (the start-up box).
bool window_on_its_way(const QWidget* own_window) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == own_window || !top->isVisible()) continue;
    const QWindow* handle = top->windowHandle();
    if (handle != nullptr && !handle->isExposed()) return true;
  }
  return false;
}

// How often, and how long apart, the view waits for such a window: at most one second.
constexpr int screen_wait_limit = 100;
constexpr int screen_wait_ms = 10;

}  // namespace

browser_control::browser_control(QWidget* parent) : QWidget(parent) {
  QTimer::singleShot(0, this, &browser_control::make_view_when_screen_is_ready);
}

browser_control::~browser_control() {
  // The page goes with the view; the profile stays for the next view.
  delete view_;
  view_ = nullptr;
}

void browser_control::navigate(const QUrl& address) {
  if (view_ != nullptr) {
    if (browser_engine* engine = loaded_browser_engine()) engine->load(view_, address);
  } else {
    pending_address_ = address;
  }
}

void browser_control::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_ != nullptr) view_->setGeometry(rect());
}

void browser_control::make_view_when_screen_is_ready() {
  if (view_ != nullptr) return;
  if (waits_ < screen_wait_limit && window_on_its_way(window())) {
    ++waits_;
    QTimer::singleShot(screen_wait_ms, this, &browser_control::make_view_when_screen_is_ready);
    return;
  }
  ensure_view();
}

QWidget* browser_control::ensure_view() {
  if (view_ != nullptr) return view_;
  browser_engine* engine = load_browser_engine();
  if (engine == nullptr) return nullptr;
  view_ = engine->make_view(this);
  view_->setGeometry(rect());
  view_->show();
  if (!pending_address_.isEmpty()) {
    engine->load(view_, pending_address_);
    pending_address_.clear();
  }
  return view_;
}

}  // namespace talmeric
