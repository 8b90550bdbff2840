#include "platform/linux/windows/screen_settled.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <utility>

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

// How often, and how long apart, the work waits for such a window: at most one second.
constexpr int screen_wait_limit = 100;
constexpr int screen_wait_ms = 10;

void run_when_settled(QPointer<QObject> context, std::function<void()> work,
                      QPointer<const QWidget> own_window, int waits) {
  if (context.isNull()) return;
  if (waits < screen_wait_limit && window_on_its_way(own_window.data())) {
    QTimer::singleShot(screen_wait_ms, context.data(),
                       [context, work = std::move(work), own_window, waits]() mutable {
                         run_when_settled(context, std::move(work), own_window, waits + 1);
                       });
    return;
  }
  work();
}

}  // namespace

void when_screen_settled(QObject* context, std::function<void()> work, const QWidget* own_window) {
  QPointer<QObject> guarded(context);
  QPointer<const QWidget> own(own_window);
  QTimer::singleShot(0, context, [guarded, work = std::move(work), own]() mutable {
    run_when_settled(guarded, std::move(work), own, 0);
  });
}

}  // namespace talmeric
