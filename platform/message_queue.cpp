/*
 * Forwards posts and dispatch requests to the one installed backend, and remembers which thread
 * installed it.
 */
#include "platform/message_queue.h"

#include <atomic>
#include <thread>

namespace talmeric {

namespace {
std::atomic<message_queue_backend*> installed{nullptr};
std::atomic<std::thread::id> owner{};
}  // namespace

void install_message_queue(message_queue_backend* backend) {
  // The owner is stored before the backend, so a thread that sees this backend through its acquire
  // load also sees the owner belonging to it.
  owner.store(backend != nullptr ? std::this_thread::get_id() : std::thread::id(),
              std::memory_order_release);
  installed.store(backend, std::memory_order_release);
}

bool calling_thread_owns_message_queue() {
  return installed.load(std::memory_order_acquire) != nullptr &&
         owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void post_to_ui_thread(ui_task task) {
  // Loaded once, so the null test and the call use the same pointer.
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
