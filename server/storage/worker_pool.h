// A few threads for the work that waits on a database (storing a result, reading one
// back), so that the HTTP threads, which serve every connection, never wait on it. The
// queue is bounded: past it, work is refused at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talmeric::service {

class worker_pool {
 public:
  worker_pool(std::size_t threads, std::size_t max_waiting);
  // Finishes the work queued, then ends the threads.
  ~worker_pool();
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // Queues work; false (and work is dropped) when max_waiting are queued already or the
  // pool is stopping.
  bool post(std::function<void()> work);
  // Finishes the work queued and ends the threads. Any thread but the pool's own, any
  // number of times.
  void stop();

 private:
  void serve();

  std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace talmeric::service
