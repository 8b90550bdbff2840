#include "bench/phase_controller.h"

#include <atomic>
#include <initializer_list>

#include "bench/benchmark_worker.h"
#include "form/control_model.h"
#include "form/phase_table.h"
#include "form/process_state.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

// UI thread only. A run is in progress from the start command until it ends, so that
// requests served after the end (the other workers of the last phase finished in the
// same instant) do not end it again. A phase some of whose workers could not be
// started ends the run once its slots 1 to started are done.
struct run_state {
  bool in_progress = false;
  bool start_failed = false;
  int started = 0;
};

run_state run;
phase_listener listener = nullptr;

void phase_ended(int threads) {
  if (listener != nullptr) listener(threads);
}

bool all_done(int slots) {
  for (int k = 1; k <= slots; ++k) {
    if (slot_done(k).load(std::memory_order_acquire) != 1) return false;
  }
  return true;
}

// S(labels): the score values of the labels added as doubles, left to right.
text sum_of(std::initializer_list<control> labels) {
  double sum = 0.0;
  for (control label : labels) sum += static_cast<double>(parse_integer(get_caption(label)));
  return format_double(sum);
}

// The sum of the score labels of slots 1 to threads.
text sum_of_slots(int threads) {
  double sum = 0.0;
  for (int k = 0; k < threads; ++k) {
    sum += static_cast<double>(
        parse_integer(get_caption(slot_rows[static_cast<std::size_t>(k)].score)));
  }
  return format_double(sum);
}

void end_run() {
  run = {};
  set_visible(start_button, true);
  set_visible(running_button, false);
}

void finish_run() {
  set_caption(final_score_label, sum_of({phase_of(1).summary, phase_of(2).summary,
                                         phase_of(4).summary, phase_of(8).summary}));
  end_run();
}

// Starts slots 1 to slots in order. When a worker cannot be created, starts no more and
// lets the run end once the workers already started are done (at once when none are).
void start_phase(int slots) {
  for (int k = 1; k <= slots; ++k) {
    if (start_slot(k)) continue;
    if (k == 1) {
      end_run();
    } else {
      run.start_failed = true;
      run.started = k - 1;
    }
    return;
  }
}

}  // namespace

bool eight_core_variant() {
  return compare_texts(get_caption(processor_count_label), text("8"), true) == 0;
}

void set_phase_listener(phase_listener new_listener) {
  listener = new_listener;
}

void start_benchmark() {
  set_visible(start_button, false);
  set_visible(running_button, true);
  run = {.in_progress = true};
  run_mode = 1;
  start_phase(1);
}

void advance_phase() {
  const bool eight_core = eight_core_variant();
  if (!run.in_progress) return;
  if (run.start_failed) {
    if (all_done(run.started)) end_run();
    return;
  }
  switch (run_mode) {
    case 1:
      if (!all_done(1)) return;
      set_caption(phase_of(1).summary, get_caption(slot_rows[0].score));
      phase_ended(1);
      run_mode = 2;
      start_phase(2);
      return;
    case 2:
      if (!all_done(2)) return;
      set_caption(phase_of(2).summary, sum_of_slots(2));
      phase_ended(2);
      run_mode = 4;
      start_phase(4);
      return;
    case 4:
      if (!all_done(4)) return;
      set_caption(phase_of(4).summary, sum_of_slots(4));
      if (eight_core) {
        phase_ended(4);
        run_mode = 8;
        start_phase(8);
      } else {
        finish_run();
        phase_ended(4);
      }
      return;
    case 8:
      if (!eight_core || !all_done(8)) return;
      set_caption(phase_of(8).summary, sum_of_slots(8));
      finish_run();
      phase_ended(8);
      return;
    default:
      return;
  }
}

void reset_run_state_for_tests() {
  run = run_state{};
}

}  // namespace talmeric
