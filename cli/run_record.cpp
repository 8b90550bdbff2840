/*
 * Turns the captions on the window into a run record, so the labels are the source of the figures
 * and no worker data is read directly. read_phase collects one phase's slot rows and its summary,
 * and read_run_end adds the summary and final captions and judges completeness from the phases
 * already stored in the record.
 */
#include "cli/run_record.h"

#include <cmath>

#include "bench/benchmark_worker.h"
#include "form/control_model.h"
#include "text/numbers.h"

namespace talmeric::cli {

namespace {

// Eight threads take the default branch, as would any count other than 1, 2 or 4.
control summary_label(int threads) {
  switch (threads) {
    case 1:
      return control::标签21;
    case 2:
      return control::标签20;
    case 4:
      return control::标签19;
    default:
      return control::标签29;
  }
}

}  // namespace

phase_result read_phase(int threads) {
  phase_result phase;
  phase.threads = threads;
  // Slots count from 1, so a phase of 2 reads rows 1 and 2 and leaves the others out.
  for (int k = 1; k <= threads; ++k) {
    slot_result slot;
    slot.slot = k;
    slot.status = get_caption(status_label(k));
    // The caption holds the seconds to the millisecond (at most 13 digits).
    slot.elapsed_ms = static_cast<std::int32_t>(std::llround(parse_number(slot.status) * 1000.0));
    slot.score = parse_integer(get_caption(score_label(k)));
    phase.slots.push_back(slot);
  }
  phase.summary = get_caption(summary_label(threads));
  return phase;
}

void read_run_end(run_record& record) {
  record.single_score = get_caption(control::标签21);
  record.dual_score = get_caption(control::标签20);
  record.quad_score = get_caption(control::标签19);
  record.eight_score = get_caption(control::标签29);
  record.final_score = get_caption(control::标签13);
  const int last_phase = record.eight_core ? 8 : 4;
  // The empty check must come first, since back() on an empty vector is undefined. Without
  // eight_core a run ending in the 4-thread phase is complete; with it, the same run is not.
  record.completed = !record.phases.empty() && record.phases.back().threads == last_phase;
}

}  // namespace talmeric::cli
