// What the service's stores and its group commit have done, for the whole process: the
// stores are deep below the routes, and a process is what a scrape measures. Each figure
// is an atomic updated where it happens; a scrape reads them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "server/metrics/histogram.h"

namespace talmeric::metrics {

enum class store { counts, results, presence };
inline constexpr std::size_t STORES = 3;
const char* store_name(store which);

struct store_figures {
  // Uses per group-commit transaction, and how long each took.
  histogram commit_batch = histogram::of_sizes();
  histogram commit_duration = histogram::of_durations();
  std::array<std::atomic<std::uint64_t>, STORES> errors{};
  // Connections opened again after one broke or an attempt failed.
  std::array<std::atomic<std::uint64_t>, STORES> reconnects{};
  // 1 when the last exchange with the store succeeded.
  std::array<std::atomic<int>, STORES> up{1, 1, 1};

  void failed(store which) {
    errors[static_cast<std::size_t>(which)].fetch_add(1, std::memory_order_relaxed);
    up[static_cast<std::size_t>(which)].store(0, std::memory_order_relaxed);
  }
  void answered(store which) {
    up[static_cast<std::size_t>(which)].store(1, std::memory_order_relaxed);
  }
  void reconnected(store which) {
    reconnects[static_cast<std::size_t>(which)].fetch_add(1, std::memory_order_relaxed);
  }
};

// The process's figures.
store_figures& stores();

}  // namespace talmeric::metrics
