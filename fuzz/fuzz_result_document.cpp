// A submitted result (server/results/result_document.cpp, parse_result) from arbitrary
// bytes.
//
// Checked: a result the reader accepts holds together (ids and texts within their rules,
// every slot score from its time, phase and final scores the sums, the phases 1, 2, 4
// and 8 threads only with processor count "8"); its stored form reads back to the same
// result; and what it refuses comes with a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "server/results/result_document.h"

using namespace talmeric;
using service::result_document;

namespace {

bool same(const result_document& a, const result_document& b) {
  if (a.id != b.id || a.program_version != b.program_version ||
      a.kernel_release != b.kernel_release || a.processor_model != b.processor_model ||
      a.logical_cpus != b.logical_cpus || a.processor_count != b.processor_count ||
      a.final_score != b.final_score || a.phases.size() != b.phases.size()) {
    return false;
  }
  for (std::size_t p = 0; p < a.phases.size(); ++p) {
    const auto& x = a.phases[p];
    const auto& y = b.phases[p];
    if (x.threads != y.threads || x.slot_ms != y.slot_ms || x.slot_scores != y.slot_scores ||
        x.score != y.score) {
      return false;
    }
  }
  return true;
}

void check_consistent(const result_document& r) {
  fuzz::require(r.id.size() == 32);
  for (const std::string* text :
       {&r.program_version, &r.kernel_release, &r.processor_model, &r.processor_count}) {
    fuzz::require(!text->empty() && text->size() <= service::MAX_RESULT_TEXT);
    for (char c : *text) fuzz::require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  }
  fuzz::require(r.logical_cpus >= 1);
  const bool eight = r.processor_count == "8";
  fuzz::require(r.phases.size() == (eight ? 4u : 3u));
  std::int64_t total = 0;
  for (std::size_t p = 0; p < r.phases.size(); ++p) {
    const auto& phase = r.phases[p];
    fuzz::require(phase.threads == (1 << p));
    fuzz::require(phase.slot_ms.size() == static_cast<std::size_t>(phase.threads));
    fuzz::require(phase.slot_scores.size() == phase.slot_ms.size());
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < phase.slot_ms.size(); ++k) {
      fuzz::require(phase.slot_ms[k] >= 1);
      fuzz::require(phase.slot_scores[k] == service::score_for_ms(phase.slot_ms[k]));
      sum += phase.slot_scores[k];
    }
    fuzz::require(phase.score == sum);
    total += phase.score;
  }
  fuzz::require(r.final_score == total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string reason;
  const std::optional<result_document> result = service::parse_result(body, reason);
  if (!result) {
    fuzz::require(!reason.empty());
    return 0;
  }
  check_consistent(*result);
  const std::string stored = service::result_json(*result);
  std::string again_reason;
  const std::optional<result_document> again = service::parse_result(stored, again_reason);
  fuzz::require(again.has_value());
  fuzz::require(same(*result, *again));
  fuzz::require(service::result_json(*again) == stored);
  return 0;
}
