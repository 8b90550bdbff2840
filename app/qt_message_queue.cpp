/*
 * Hands tasks to Qt's event loop on the application object's thread and lets that thread work
 * through its waiting events on demand.
 */
#include "app/qt_message_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace talmeric {

void qt_message_queue::post(ui_task task) {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application object there is no queue to hold the task, so it is dropped.
  if (application == nullptr) return;
  QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

void qt_message_queue::dispatch_pending() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() != application->thread()) return;
  QCoreApplication::processEvents();
}

void install_qt_message_queue() {
  static auto* backend = new qt_message_queue;
  install_message_queue(backend);
}

}  // namespace talmeric
