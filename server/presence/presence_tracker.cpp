#include "server/presence/presence_tracker.h"

#include <utility>

namespace talmeric::service {

presence_tracker::presence_tracker(steady_clock_source now)
    : now_(std::move(now)), cookieless_(1, ONLINE_WINDOW, now_) {}

void presence_tracker::forget_expired(steady_time now) {
  while (!visits_.empty() && now - visits_.front().at >= ONLINE_WINDOW) {
    by_client_.erase(visits_.front().client);
    visits_.pop_front();
  }
}

std::size_t presence_tracker::seen(const std::string& client) {
  std::lock_guard lock(mutex_);
  // Read under the lock so that the list stays in time order.
  const steady_time now = now_();
  forget_expired(now);
  if (auto found = by_client_.find(client); found != by_client_.end()) {
    found->second->at = now;
    visits_.splice(visits_.end(), visits_, found->second);
  } else {
    if (visits_.size() >= MAX_CLIENTS) {
      by_client_.erase(visits_.front().client);
      visits_.pop_front();
    }
    visits_.push_back({client, now});
    by_client_.emplace(client, std::prev(visits_.end()));
  }
  return visits_.size();
}

std::size_t presence_tracker::seen_without_cookie(const std::string& client,
                                                  const std::string& address) {
  return cookieless_.allow(address) ? seen(client) : online();
}

std::size_t presence_tracker::online() {
  std::lock_guard lock(mutex_);
  forget_expired(now_());
  return visits_.size();
}

}  // namespace talmeric::service
