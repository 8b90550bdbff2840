// A histogram for figures taken on hot paths: an observation is a few relaxed atomic
// additions, no lock. A scrape reads the buckets one after another, so it may see an
// observation made meanwhile in some of them; the count it reports is always the sum of
// the buckets it read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace talmeric::metrics {

// Upper bounds for durations, in microseconds: 0.5 ms to 10 s.
inline constexpr std::uint64_t DURATION_BOUNDS_US[] = {
    500,     1'000,   2'500,   5'000,     10'000,    25'000,    50'000,
    100'000, 250'000, 500'000, 1'000'000, 2'500'000, 5'000'000, 10'000'000};
// Upper bounds for batch sizes: powers of two up to 1024.
inline constexpr std::uint64_t SIZE_BOUNDS[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};

class histogram {
 public:
  // bounds: the buckets' upper bounds, ascending, in the unit observe() takes (kept by
  // reference: static storage); scale turns that unit into the one shown (1e-6: µs as s).
  histogram(std::span<const std::uint64_t> bounds, double scale);
  // Durations, in microseconds, 0.5 ms to 10 s, shown in seconds.
  static histogram of_durations() { return histogram(DURATION_BOUNDS_US, 1e-6); }
  static histogram of_sizes() { return histogram(SIZE_BOUNDS, 1.0); }
  histogram(histogram&&) = default;

  void observe(std::uint64_t value);
  void observe(std::chrono::steady_clock::duration elapsed) {
    observe(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  }

  struct reading {
    std::vector<double> bounds;             // scaled; the +Inf bucket is not listed
    std::vector<std::uint64_t> cumulative;  // one more than bounds: the last is +Inf
    std::uint64_t count = 0;
    double sum = 0;  // scaled
  };
  reading read() const;

 private:
  std::span<const std::uint64_t> bounds_;
  double scale_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // bounds_.size() + 1
  std::unique_ptr<std::atomic<std::uint64_t>> sum_;
};

}  // namespace talmeric::metrics
