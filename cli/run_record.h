// What a console run shows: each phase's slot rows as they read when the phase ended,
// and the summary and final scores.
#pragma once

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace talmeric::cli {

struct slot_result {
  int slot = 0;
  text status;  // as the status label shows it: seconds followed by "秒"
  std::int32_t elapsed_ms = 0;
  std::int32_t score = 0;
};

struct phase_result {
  int threads = 0;
  std::vector<slot_result> slots;
  text summary;  // the phase's summary caption
};

struct run_record {
  text processor_count;  // the caption of 标签30
  bool eight_core = false;
  std::vector<phase_result> phases;
  // Captions of 标签21, 标签20, 标签19, 标签29 and 标签13 once the run has ended.
  text single_score, dual_score, quad_score, eight_score, final_score;
  // Whether the run went through its last phase (false when a worker could not start).
  bool completed = false;
};

// Reads the slot rows 1 to threads and the phase's summary caption. Call on the UI
// thread while the phase's rows still hold its results (from the phase listener).
phase_result read_phase(int threads);

// Reads the summary captions and decides whether the run is complete.
void read_run_end(run_record& record);

}  // namespace talmeric::cli
