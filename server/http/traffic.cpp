/*
 * Tallies answers in one slot per label plus a last one for requests no route took, using relaxed
 * atomics, so figures read together are not one snapshot.
 */
#include "server/http/traffic.h"

namespace talmeric::http {

const char* refusal_name(refusal reason) {
  switch (reason) {
    case refusal::per_address:
      return "per_address";
    case refusal::per_proxy:
      return "per_proxy";
    case refusal::too_many_connections:
      return "too_many_connections";
    case refusal::timed_out:
      return "timed_out";
    case refusal::accept_failed:
      return "accept_failed";
  }
  return "?";
}

// labels_ is declared before routes_, so its size is already set here.
traffic::traffic(std::vector<route_label> routes)
    : labels_(std::move(routes)), routes_(std::make_unique<per_route[]>(labels_.size() + 1)) {}

void traffic::answered(std::size_t route, int status, std::chrono::steady_clock::duration elapsed) {
  // With 3 labels, indexes 3 and 9 both land in slot 3.
  per_route& figures = routes_[route < labels_.size() ? route : labels_.size()];
  // A status outside the range is left uncounted, but its latency is still observed.
  if (status >= LOWEST_STATUS && status < LOWEST_STATUS + STATUSES) {
    figures.statuses[static_cast<std::size_t>(status - LOWEST_STATUS)].fetch_add(
        1, std::memory_order_relaxed);
  }
  figures.latency.observe(elapsed);
}

std::uint64_t traffic::answers(std::size_t route, int status) const {
  // An index past the extra slot reads 0 here, while latency() falls back to that slot.
  if (route > labels_.size() || status < LOWEST_STATUS || status >= LOWEST_STATUS + STATUSES) {
    return 0;
  }
  return routes_[route].statuses[static_cast<std::size_t>(status - LOWEST_STATUS)].load(
      std::memory_order_relaxed);
}

metrics::histogram::reading traffic::latency(std::size_t route) const {
  return routes_[route < labels_.size() ? route : labels_.size()].latency.read();
}

// Should closed read higher than opened, the unsigned difference would wrap, so 0 is returned.
std::uint64_t traffic::open_count() const {
  // Read one after the other while connections come and go: near, and never below zero.
  const std::uint64_t closed = closed_.load(std::memory_order_relaxed);
  const std::uint64_t opened = opened_.load(std::memory_order_relaxed);
  return opened >= closed ? opened - closed : 0;
}

}  // namespace talmeric::http
