#include "server/presence/deadline_queue.h"

namespace talmeric::service {

deadline_queue::deadline_queue() : thread_([this] { serve(); }) {}

deadline_queue::~deadline_queue() {
  stop();
}

void deadline_queue::add(clock::time_point at, std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.emplace_back(at, std::move(call));
      if (queue_.size() == 1) wake_.notify_one();
      return;
    }
  }
  call();
}

void deadline_queue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void deadline_queue::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      wake_.wait(lock);
      continue;
    }
    if (!stopping_ && clock::now() < queue_.front().first) {
      wake_.wait_until(lock, queue_.front().first);
      continue;
    }
    std::function<void()> call = std::move(queue_.front().second);
    queue_.pop_front();
    lock.unlock();
    call();
    lock.lock();
  }
}

}  // namespace talmeric::service
