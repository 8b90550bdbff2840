// What an HTTP server has done, counted where it happens with relaxed atomics (no lock on
// the connections' path) and read when the service is scraped: answers by route and
// status with their latency, connections opened and open, and connections refused, by
// reason.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/metrics/histogram.h"

namespace talmeric::http {

// Why a connection was closed without its request being answered.
enum class refusal {
  per_address,           // the peer address has its most connections open
  per_proxy,             // a trusted proxy has its most connections open
  too_many_connections,  // the service has its most open: the one idle longest is closed
  timed_out,             // no whole request head in time
  accept_failed,         // out of file descriptors or memory
};
inline constexpr std::size_t REFUSALS = 5;
const char* refusal_name(refusal reason);

// A route as counted: its method and path ("/results/*" for a prefix).
struct route_label {
  std::string method;
  std::string path;
};

class traffic {
 public:
  // The statuses counted one by one: 100 to 599.
  static constexpr int LOWEST_STATUS = 100;
  static constexpr int STATUSES = 500;

  // One entry per route, plus one (last) for requests no route took.
  explicit traffic(std::vector<route_label> routes);

  // An answer of route (an index into routes(), or routes().size() for none) sent after
  // elapsed.
  void answered(std::size_t route, int status, std::chrono::steady_clock::duration elapsed);
  void refused(refusal reason) {
    refusals_[static_cast<std::size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
  }
  void opened() { opened_.fetch_add(1, std::memory_order_relaxed); }
  void closed() { closed_.fetch_add(1, std::memory_order_relaxed); }

  const std::vector<route_label>& routes() const { return labels_; }
  // Answers of route with status.
  std::uint64_t answers(std::size_t route, int status) const;
  metrics::histogram::reading latency(std::size_t route) const;
  std::uint64_t refusals(refusal reason) const {
    return refusals_[static_cast<std::size_t>(reason)].load(std::memory_order_relaxed);
  }
  std::uint64_t opened_count() const { return opened_.load(std::memory_order_relaxed); }
  std::uint64_t open_count() const;

 private:
  struct per_route {
    std::array<std::atomic<std::uint64_t>, STATUSES> statuses{};
    metrics::histogram latency = metrics::histogram::of_durations();
  };

  std::vector<route_label> labels_;
  std::unique_ptr<per_route[]> routes_;  // labels_.size() + 1
  std::array<std::atomic<std::uint64_t>, REFUSALS> refusals_{};
  std::atomic<std::uint64_t> opened_{0};
  std::atomic<std::uint64_t> closed_{0};
};

}  // namespace talmeric::http
