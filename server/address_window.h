// Remembers which peer addresses were counted lately, so that a client that keeps no
// cookie is counted online once per address within the presence window, however often
// it asks.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "server/presence_store.h"

namespace talmeric::service {

class address_window {
 public:
  // At most this many addresses are remembered; beyond it the oldest is forgotten.
  static constexpr std::size_t MAX_ADDRESSES = 100000;

  explicit address_window(steady_clock_source now) : now_(std::move(now)) {}

  // True, and address is noted as counted now, when it was not counted within the last
  // presence_store::ONLINE_WINDOW.
  bool take(const std::string& address);

 private:
  struct entry {
    std::string address;
    steady_time at;
  };

  steady_clock_source now_;
  std::mutex mutex_;
  std::list<entry> entries_;  // oldest first
  std::unordered_map<std::string, std::list<entry>::iterator> by_address_;
};

}  // namespace talmeric::service
