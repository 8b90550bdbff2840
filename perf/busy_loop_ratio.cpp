// Times the benchmark worker's busy loop (the production function) against a reference
// copy of the loop, alternating the two in one process, and prints the ratio of their
// median times. Target: production / reference <= 1.02.
//
// Usage: busy_loop_ratio [rounds]   (default 7 rounds of each)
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

double time_ms(void (*loop)()) {
  const auto start = std::chrono::steady_clock::now();
  loop();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<double> production;
  std::vector<double> reference;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which loop goes first, so neither always follows the other.
    if (round % 2 == 0) {
      production.push_back(time_ms(&talmeric::run_busy_loop));
      reference.push_back(time_ms(&talmeric::perf::reference_busy_loop));
    } else {
      reference.push_back(time_ms(&talmeric::perf::reference_busy_loop));
      production.push_back(time_ms(&talmeric::run_busy_loop));
    }
    std::printf("round %d: production %.1f ms, reference %.1f ms\n", round + 1, production.back(),
                reference.back());
  }
  const double ratio = median(production) / median(reference);
  std::printf("median: production %.1f ms, reference %.1f ms\n", median(production),
              median(reference));
  std::printf("ratio production / reference: %.4f (target <= 1.02): %s\n", ratio,
              ratio <= 1.02 ? "met" : "NOT met");
  return ratio <= 1.02 ? 0 : 1;
}
