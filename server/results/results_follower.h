// Keeps one instance's results pages up to date with the results other instances store in
// the shared database: a thread of its own reads the new ones in at a fixed interval, so
// that no page request waits for the database.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/results/results_routes.h"

namespace talmeric::service {

class results_follower {
 public:
  // Starts reading, every interval, what came into routes' store since the last read.
  results_follower(results_routes& routes, std::chrono::milliseconds interval);
  // Stops the thread (a read in progress is finished first).
  ~results_follower();
  results_follower(const results_follower&) = delete;
  results_follower& operator=(const results_follower&) = delete;

 private:
  results_routes& routes_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talmeric::service
