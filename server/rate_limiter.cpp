/*
 * Limits how often an address may act within a sliding period. allow() drops idle addresses,
 * prunes the caller's expired times and records the call if there is room; has_room() only counts,
 * and give_back() removes the latest record. entries_ and recency_ must change together under
 * mutex_, since each entry holds an iterator to its list node.
 */
#include "server/rate_limiter.h"

#include <utility>

namespace talmeric::service {

rate_limiter::rate_limiter(std::size_t limit, std::chrono::seconds period, clock_source now)
    : limit_(limit), period_(period), now_(std::move(now)) {}

void rate_limiter::forget_idle(std::chrono::steady_clock::time_point now) {
  // recency_ is in the order of each address's last allowed time, so the idle ones are
  // at its front.
  while (!recency_.empty()) {
    const auto oldest = entries_.find(recency_.front());
    // An entry emptied by give_back() is dropped like an expired one; back() needs the empty test
    // first.
    if (oldest != entries_.end() && !oldest->second.times.empty() &&
        now - oldest->second.times.back() < period_) {
      return;
    }
    if (oldest != entries_.end()) entries_.erase(oldest);
    recency_.pop_front();
  }
}

bool rate_limiter::allow(const std::string& address) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  forget_idle(now);
  auto found = entries_.find(address);
  if (found == entries_.end()) {
    if (limit_ == 0) return false;
    if (entries_.size() >= MAX_ADDRESSES) {
      entries_.erase(recency_.front());
      recency_.pop_front();
    }
    recency_.push_back(address);
    found = entries_.emplace(address, entry{{}, std::prev(recency_.end())}).first;
  }
  entry& e = found->second;
  while (!e.times.empty() && now - e.times.front() >= period_) e.times.pop_front();
  // With limit 2 and period 60 s, calls at 0 and 10 s are allowed, 59 s is refused, 60 s is
  // allowed again.
  if (e.times.size() >= limit_) return false;
  e.times.push_back(now);
  // Splicing moves the node and keeps the stored iterator valid.
  recency_.splice(recency_.end(), recency_, e.recency);
  return true;
}

bool rate_limiter::has_room(const std::string& address) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (limit_ == 0) return false;
  const auto found = entries_.find(address);
  if (found == entries_.end()) return true;
  std::size_t recent = 0;
  for (const auto& at : found->second.times) recent += now - at < period_ ? 1 : 0;
  return recent < limit_;
}

std::size_t rate_limiter::remembered() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void rate_limiter::give_back(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(address);
  if (found != entries_.end() && !found->second.times.empty()) found->second.times.pop_back();
}

}  // namespace talmeric::service
