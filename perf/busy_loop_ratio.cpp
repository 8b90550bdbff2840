// Times the benchmark worker's busy loop (the production function) against a reference
// copy of the loop, alternating the two in one process, and prints the ratio. Each
// round times both loops back to back; the ratio reported is the median of the rounds'
// ratios of thread CPU time (wall-clock figures are printed beside it), so that load from
// other processes, which changes from round to round, weighs on both sides alike.
// Target: production / reference <= 1.02.
//
// Usage: busy_loop_ratio [rounds]   (default 9 rounds)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/busy_loop.h"

namespace talmeric::perf {
void reference_busy_loop();
}

namespace {

struct timing {
  double cpu_ms;
  double wall_ms;
};

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

timing time_loop(void (*loop)()) {
  const double cpu_start = thread_cpu_ms();
  const auto wall_start = std::chrono::steady_clock::now();
  loop();
  const auto wall_end = std::chrono::steady_clock::now();
  const double cpu_end = thread_cpu_ms();
  return {cpu_end - cpu_start,
          std::chrono::duration<double, std::milli>(wall_end - wall_start).count()};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<double> cpu_ratios;
  std::vector<double> wall_ratios;
  std::vector<double> production_cpu;
  std::vector<double> reference_cpu;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which loop goes first, so that neither always follows the other.
    timing production{};
    timing reference{};
    if (round % 2 == 0) {
      production = time_loop(&talmeric::run_busy_loop);
      reference = time_loop(&talmeric::perf::reference_busy_loop);
    } else {
      reference = time_loop(&talmeric::perf::reference_busy_loop);
      production = time_loop(&talmeric::run_busy_loop);
    }
    production_cpu.push_back(production.cpu_ms);
    reference_cpu.push_back(reference.cpu_ms);
    cpu_ratios.push_back(production.cpu_ms / reference.cpu_ms);
    wall_ratios.push_back(production.wall_ms / reference.wall_ms);
    std::printf(
        "round %d: production %.1f ms cpu / %.1f ms wall, reference %.1f ms cpu / %.1f ms wall, "
        "ratio %.4f cpu / %.4f wall\n",
        round + 1, production.cpu_ms, production.wall_ms, reference.cpu_ms, reference.wall_ms,
        cpu_ratios.back(), wall_ratios.back());
  }
  const double ratio = median(cpu_ratios);
  std::printf("median cpu time: production %.1f ms, reference %.1f ms\n", median(production_cpu),
              median(reference_cpu));
  std::printf("median of round ratios, wall clock: %.4f\n", median(wall_ratios));
  std::printf(
      "ratio production / reference (median of round ratios, cpu time): %.4f "
      "(target <= 1.02): %s\n",
      ratio, ratio <= 1.02 ? "met" : "NOT met");
  return ratio <= 1.02 ? 0 : 1;
}
