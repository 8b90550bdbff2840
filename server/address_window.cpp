/*
 * Decides whether an address counts now, using a time-ordered list for expiry and a map into it
 * for lookup, both changed together under one mutex.
 */
#include "server/address_window.h"

namespace talmeric::service {

bool address_window::take(const std::string& address) {
  std::lock_guard lock(mutex_);
  const steady_time now = now_();
  while (!entries_.empty() && now - entries_.front().at >= presence_store::ONLINE_WINDOW) {
    by_address_.erase(entries_.front().address);
    entries_.pop_front();
  }
  // A repeat keeps its old time, so asking often does not extend the window.
  if (by_address_.contains(address)) return false;
  if (entries_.size() >= MAX_ADDRESSES) {
    by_address_.erase(entries_.front().address);
    entries_.pop_front();
  }
  entries_.push_back({address, now});
  by_address_.emplace(address, std::prev(entries_.end()));
  return true;
}

}  // namespace talmeric::service
