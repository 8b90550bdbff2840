// Calls each function it is given once that function's time has come, on a thread of its
// own. Times are kept in the order given, which is the order they come in when every one
// is "now plus the same delay": so one waiting thread and no sorting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace talmeric::service {

class deadline_queue {
 public:
  using clock = std::chrono::steady_clock;

  deadline_queue();
  // stop().
  ~deadline_queue();
  deadline_queue(const deadline_queue&) = delete;
  deadline_queue& operator=(const deadline_queue&) = delete;

  // Calls call at (or, should at come before a time queued earlier, right after that
  // one). After stop(): at once, on the calling thread.
  void add(clock::time_point at, std::function<void()> call);
  // Calls everything still queued at once and ends the thread. Any number of times.
  void stop();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<clock::time_point, std::function<void()>>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talmeric::service
