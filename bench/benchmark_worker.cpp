/*
 * Measures one slot: times the busy loop between two tick readings, writes the captions, sets the
 * done flag and posts advance_phase to the UI thread. That order matters, because the controller
 * reads the score captions once the flags read 1. A replaceable launcher decides where the
 * measurement runs.
 */
#include "bench/benchmark_worker.h"

#include <array>
#include <atomic>

#include "bench/busy_loop.h"
#include "bench/phase_controller.h"
#include "form/control_model.h"
#include "form/phase_table.h"
#include "form/process_state.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "platform/threads.h"
#include "text/gbk_literal.h"
#include "text/numbers.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

bool launch_detached_worker(int slot) {
  return start_detached_thread([slot] { run_slot(slot); });
}

std::atomic<worker_launcher> replaced_launcher{nullptr};

}  // namespace

control status_label(int slot) {
  // Slots count from 1 and the table from 0: slot 1 reads slot_rows[0].
  return slot_rows[slot - 1].status;
}

control score_label(int slot) {
  return slot_rows[slot - 1].score;
}

bool start_slot(int slot) {
  // Cleared before the launch, so that a 1 left by an earlier phase cannot count this slot as
  // finished before its worker has begun.
  slot_done(slot).store(0, std::memory_order_release);
  const worker_launcher launcher = replaced_launcher.load(std::memory_order_acquire);
  return launcher != nullptr ? launcher(slot) : launch_detached_worker(slot);
}

void run_slot(int slot) {
  if (slot >= first_eight_core_slot &&
      compare_texts(get_caption(control::标签30), text("8"), true) != 0) {
    return;
  }
  slot_elapsed_ms(slot) = 0;
  slot_done(slot).store(0, std::memory_order_release);
  set_caption(status_label(slot), "正在测试"_gbk);

  const std::int32_t start_tick = tick_count_ms();
  run_busy_loop();
  const std::int32_t end_tick = tick_count_ms();

  // The difference in 32-bit wrap-around arithmetic: right across a wrap of the count
  // and across the change of sign at 2^31.
  slot_elapsed_ms(slot) = static_cast<std::int32_t>(static_cast<std::uint32_t>(end_tick) -
                                                    static_cast<std::uint32_t>(start_tick));
  show_slot_result(slot, slot_elapsed_ms(slot));

  // Release: a controller that reads 1 also sees the captions written above.
  slot_done(slot).store(1, std::memory_order_release);
  // Posted after the store: if the last worker's request were served while its flag still read 0,
  // no later request would come to end the phase.
  post_to_ui_thread(advance_phase);
}

// For example, 2500 ms is 2.5 s and scores 4000; 3000 ms gives 3333.33, truncated to 3333.
std::int32_t slot_score(std::int32_t elapsed_ms) {
  // 0 ms divides by zero: the infinity truncates to 0.
  return truncate_to_int32(10000.0 / (elapsed_ms / 1000.0));
}

void show_slot_result(int slot, std::int32_t elapsed_ms) {
  const double seconds = elapsed_ms / 1000.0;
  set_caption(status_label(slot), join_texts(format_double(seconds), "秒"_gbk));
  set_caption(score_label(slot), format_integer(slot_score(elapsed_ms)));
}

void set_worker_launcher_for_tests(worker_launcher launcher) {
  replaced_launcher.store(launcher, std::memory_order_release);
}

}  // namespace talmeric
