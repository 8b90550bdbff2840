// Which clients have asked for the presence page lately, in this process's memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/presence/presence_store.h"
#include "server/rate_limiter.h"

namespace talmeric::service {

class presence_tracker final : public presence_store {
 public:
  // At most this many clients are remembered; beyond it the longest-silent one is
  // forgotten first, so a flood of new clients cannot grow memory without bound.
  static constexpr std::size_t MAX_CLIENTS = 100000;

  explicit presence_tracker(steady_clock_source now);

  // Marks client as seen now and returns the number of clients online, itself included.
  std::size_t seen(const std::string& client) override;
  std::size_t seen_without_cookie(const std::string& client, const std::string& address) override;
  // The number of distinct clients seen within the last ONLINE_WINDOW.
  std::size_t online() override;

 private:
  void forget_expired(steady_time now);

  struct visit {
    std::string client;
    steady_time at;
  };

  steady_clock_source now_;
  // Addresses whose cookie-less client was counted within the window: one each per
  // ONLINE_WINDOW (at most MAX_ADDRESSES of them remembered).
  rate_limiter cookieless_;
  std::mutex mutex_;
  std::list<visit> visits_;  // oldest first
  std::unordered_map<std::string, std::list<visit>::iterator> by_client_;
};

}  // namespace talmeric::service
