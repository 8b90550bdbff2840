/*
 * Builds result documents that agree with themselves from one base time. Each slot's score comes
 * from score_for_ms, and each phase's sum goes into its own score, the summary and the final
 * score, so a test can spoil one field and know that the others still hold.
 */
#include "tests/server/result_samples.h"

#include <cstdio>

#include "server/results/result_document.h"

namespace talmeric::service::testing {

std::string sample_id(int n) {
  // Room for 32 digits and the closing null; 5 becomes 31 zeros and a 5.
  char id[33];
  std::snprintf(id, sizeof id, "%032x", n);
  return id;
}

nlohmann::json sample_result(int n, const std::string& processor_model, std::int32_t base_ms,
                             const std::string& processor_count) {
  const bool eight = processor_count == "8";
  nlohmann::json phases = nlohmann::json::array();
  std::int64_t final_score = 0;
  std::int64_t summary[4] = {};
  int p = 0;
  for (int threads : {1, 2, 4, 8}) {
    if (threads == 8 && !eight) break;
    nlohmann::json slots = nlohmann::json::array();
    std::int64_t sum = 0;
    for (int k = 1; k <= threads; ++k) {
      // Slower with more threads, and a little different per slot.
      const std::int32_t ms = base_ms + threads * 37 + k * 3;
      // With base_ms 900 the phase of 1 thread has one slot of 900 + 37 + 3 = 940 ms, which scores
      // 10638.
      const std::int64_t score = score_for_ms(ms);
      slots.push_back({{"slot", k}, {"ms", ms}, {"score", score}});
      sum += score;
    }
    phases.push_back({{"threads", threads}, {"slots", slots}, {"score", sum}});
    // Without the phase of 8, summary[3] stays 0 and is still written as "eight".
    summary[p++] = sum;
    final_score += sum;
  }
  return {{"id", sample_id(n)},
          {"program_version", "1.0.0"},
          {"kernel_release", "6.1.0-test"},
          {"processor_model", processor_model},
          {"logical_cpus", 4},
          {"run",
           {{"processor_count", processor_count},
            {"eight_core", eight},
            {"phases", phases},
            {"summary",
             {{"single", summary[0]},
              {"dual", summary[1]},
              {"quad", summary[2]},
              {"eight", summary[3]}}},
            {"final_score", final_score},
            {"completed", true}}}};
}

}  // namespace talmeric::service::testing
