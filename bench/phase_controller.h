// The start command and the phase controller: a run goes from one worker to two, to
// four and, when 标签30 reads exactly "8", to eight, then writes the final score.
#pragma once

namespace talmeric {

// The click handler of 按钮1 (UI thread): hides 按钮1, shows 按钮2, sets run_mode to 1
// and starts slot 1.
void start_benchmark();

// UI thread, once for every request of a finishing worker: when every worker of the
// phase in progress is done, writes the phase's summary score and starts the next
// phase, or ends the run with the final score and 按钮1 back. Each of these happens once
// per run, however close together the workers finish; requests served when no run is
// in progress change nothing.
//
// A worker thread that cannot be created ends the run instead: no later slot of that
// phase is started, and once the workers of the phase that did start have finished,
// 按钮1 comes back and 按钮2 goes (run_mode is kept).
void advance_phase();

// Whether 标签30 reads exactly "8" (the run has an eight-thread phase).
bool eight_core_variant();

// Told on the UI thread, once per phase, that the phase of `threads` workers has ended:
// its summary caption (and after the last phase the final score) is written and the
// next phase has not started, so the slot rows still show this phase's results.
// For a runner that reports each phase; nullptr (the default) tells no one.
using phase_listener = void (*)(int threads);
void set_phase_listener(phase_listener listener);

// Test seam: forgets any run in progress, as at the start of the process.
void reset_run_state_for_tests();

}  // namespace talmeric
