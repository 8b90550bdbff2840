#include "server/results/results_follower.h"

namespace talmeric::service {

results_follower::results_follower(results_routes& routes, std::chrono::milliseconds interval)
    : routes_(routes), interval_(interval) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
      lock.unlock();
      // A failed read is tried again at the next interval, from where it stopped.
      routes_.catch_up();
      lock.lock();
    }
  });
}

results_follower::~results_follower() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace talmeric::service
