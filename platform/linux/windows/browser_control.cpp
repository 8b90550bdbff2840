/*
 * Shows web pages in a child view that is made late. The constructor hands ensure_view to
 * when_screen_settled, and navigate keeps an address until the view exists.
 */
#include "platform/linux/windows/browser_control.h"

#include "platform/linux/windows/browser_engine.h"
#include "platform/linux/windows/screen_settled.h"

namespace talmeric {

browser_control::browser_control(QWidget* parent) : QWidget(parent) {
  when_screen_settled(
      this, [this] { ensure_view(); }, window());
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
    // One address is kept: a later call replaces it, so the view starts with the latest.
    pending_address_ = address;
  }
}

void browser_control::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_ != nullptr) view_->setGeometry(rect());
}

QWidget* browser_control::ensure_view() {
  // Makes repeated calls harmless, whether from the scheduled call or from outside.
  if (view_ != nullptr) return view_;
  browser_engine* engine = load_browser_engine();
  if (engine == nullptr) return nullptr;
  view_ = engine->make_view(this);
  // Resizes before this point found no view to adjust, so it takes the current size here.
  view_->setGeometry(rect());
  view_->show();
  if (!pending_address_.isEmpty()) {
    engine->load(view_, pending_address_);
    pending_address_.clear();
  }
  return view_;
}

}  // namespace talmeric
