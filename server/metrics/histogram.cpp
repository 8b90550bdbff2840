#include "server/metrics/histogram.h"

#include <algorithm>

namespace talmeric::metrics {

histogram::histogram(std::span<const std::uint64_t> bounds, double scale)
    : bounds_(bounds),
      scale_(scale),
      buckets_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds.size() + 1)),
      sum_(std::make_unique<std::atomic<std::uint64_t>>(0)) {}

void histogram::observe(std::uint64_t value) {
  // The first bucket whose bound is not below the value ("le").
  const auto at = std::lower_bound(bounds_.begin(), bounds_.end(), value);
  buckets_[static_cast<std::size_t>(at - bounds_.begin())].fetch_add(1, std::memory_order_relaxed);
  sum_->fetch_add(value, std::memory_order_relaxed);
}

histogram::reading histogram::read() const {
  reading out;
  out.bounds.reserve(bounds_.size());
  out.cumulative.reserve(bounds_.size() + 1);
  std::uint64_t running = 0;
  for (std::size_t i = 0; i <= bounds_.size(); ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    out.cumulative.push_back(running);
    if (i < bounds_.size()) out.bounds.push_back(static_cast<double>(bounds_[i]) * scale_);
  }
  out.count = running;
  out.sum = static_cast<double>(sum_->load(std::memory_order_relaxed)) * scale_;
  return out;
}

}  // namespace talmeric::metrics
