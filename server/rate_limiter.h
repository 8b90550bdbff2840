// How often each client address may do something in a period (submit a result, be
// handed a new cookie, be counted online without a cookie): the last `limit` times of
// each address are remembered, and one more is allowed only when the oldest of them has
// left the period. The one table of expiring addresses in the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace talmeric::service {

class rate_limiter {
 public:
  using clock_source = std::function<std::chrono::steady_clock::time_point()>;

  // At most this many addresses are remembered; beyond it the one that submitted least
  // recently is forgotten, so a flood of addresses cannot grow memory without bound.
  // An address none of whose times is left in the period is forgotten as well: it is as
  // good as new, so the table holds the addresses active within the period only.
  static constexpr std::size_t MAX_ADDRESSES = 100000;

  rate_limiter(std::size_t limit, std::chrono::seconds period, clock_source now);

  // Counts one submission of address and says whether it is within the limit. A refused
  // submission is not counted.
  bool allow(const std::string& address);
  // Whether allow(address) would be true now; counts nothing.
  bool has_room(const std::string& address);
  // Takes back the last submission allow() counted for address (it was not taken after
  // all).
  void give_back(const std::string& address);
  // How many addresses are remembered.
  std::size_t remembered();

 private:
  struct entry {
    std::deque<std::chrono::steady_clock::time_point> times;  // oldest first
    std::list<std::string>::iterator recency;
  };

  // Forgets the least recent addresses whose times have all left the period.
  void forget_idle(std::chrono::steady_clock::time_point now);

  std::size_t limit_;
  std::chrono::seconds period_;
  clock_source now_;
  std::mutex mutex_;
  std::unordered_map<std::string, entry> entries_;
  std::list<std::string> recency_;  // least recently allowed first
};

}  // namespace talmeric::service
