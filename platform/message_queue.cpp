#include "platform/message_queue.h"

#include <atomic>

namespace talmeric {

namespace {
std::atomic<message_queue_backend*> installed{nullptr};
}

void install_message_queue(message_queue_backend* backend) {
  installed.store(backend, std::memory_order_release);
}

void post_to_ui_thread(ui_task task) {
  if (message_queue_backend* backend = installed.load(std::memory_order_acquire)) {
    backend->post(std::move(task));
  }
}

void process_pending_events() {
  if (message_queue_backend* backend = installed.load(std::memory_order_acquire)) {
    backend->dispatch_pending();
  }
}

}  // namespace talmeric
