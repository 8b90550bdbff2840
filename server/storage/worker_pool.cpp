/*
 * Runs posted work on a fixed set of threads, taken oldest first. post() queues it and wakes a
 * thread, serve() is each thread's loop, and stop() joins them once the queue is drained.
 */
#include "server/storage/worker_pool.h"

namespace talmeric::service {

worker_pool::worker_pool(std::size_t threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

worker_pool::~worker_pool() {
  stop();
}

bool worker_pool::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= max_waiting_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

void worker_pool::stop() {
  std::vector<std::thread> ending;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Leaves threads_ empty, so a later stop(), such as the destructor's, joins nothing twice.
    ending.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : ending) thread.join();
}

void worker_pool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing is left
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while work runs, so that other threads can take work and work itself may call
    // post().
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace talmeric::service
