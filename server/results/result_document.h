// A shared benchmark result: what talmeric-cli --submit sends, and the checks that it is
// a result the benchmark could have produced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmeric::service {

// Longest result document accepted, in bytes.
inline constexpr std::size_t MAX_RESULT_BYTES = 8192;
// Longest free text (processor model, kernel release, program version), in bytes.
inline constexpr std::size_t MAX_RESULT_TEXT = 128;

struct result_phase {
  int threads = 0;
  std::vector<std::int32_t> slot_ms;      // slot 1 first
  std::vector<std::int64_t> slot_scores;  // 10000 / (ms / 1000), truncated
  std::int64_t score = 0;                 // the sum of its slot scores
};

struct result_document {
  std::string id;  // 32 lower-case hex digits chosen by the submitter
  std::string program_version;
  std::string kernel_release;
  std::string processor_model;
  int logical_cpus = 0;
  std::string processor_count;  // the processor count text the run used
  std::vector<result_phase> phases;
  std::int64_t final_score = 0;
};

// Reads a submitted result and checks it: the fields and their types, each slot score
// against its time, each phase score against its slots, the final score against the
// phases, and the phases run (1, 2 and 4 threads; then 8 only when the processor count
// text is "8"). Empty, with the reason in reason, when it is not a consistent result.
std::optional<result_document> parse_result(std::string_view body, std::string& reason);

// The stored form: the submission's shape holding the fields above and nothing else of
// what was sent; parse_result reads it back.
std::string result_json(const result_document& result);

// A slot's score from its time, as the benchmark computes it.
std::int64_t score_for_ms(std::int32_t ms);

}  // namespace talmeric::service
