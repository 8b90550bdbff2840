// The UI thread's message queue on Qt's event loop.
#pragma once

#include "platform/message_queue.h"

namespace talmeric {

// Posts run on the QApplication's thread through its event queue, in posting order,
// without waiting. dispatch_pending processes the events waiting for the calling thread
// when it is the UI thread; any other thread has no windows and returns at once.
class qt_message_queue final : public message_queue_backend {
 public:
  void post(ui_task task) override;
  void dispatch_pending() override;
};

// Installs the process's one Qt backend (created once, never destroyed: workers may
// post while the process ends). Needs the QApplication.
void install_qt_message_queue();

}  // namespace talmeric
