// The benchmark worker: times the busy loop on a thread of its own and shows the result
// in its slot's row (status and score labels).
#pragma once

#include <cstdint>

#include "form/controls.h"

namespace talmeric {

// Slots 1 to 8. Slots from this one on run only when 标签30 reads exactly "8".
inline constexpr int first_eight_core_slot = 5;

// The labels of slot k's row.
control status_label(int slot);
control score_label(int slot);

// UI thread: clears slot_done(k), then runs run_slot(k) on a new detached thread.
// True when the thread was created.
bool start_slot(int slot);

// The worker body for slot k: shows "正在测试", times one busy loop with the tick count,
// shows the time and score, sets slot_done(k) and asks the UI thread for advance_phase.
// Slots 5 to 8 return at once, touching nothing, unless 标签30 reads exactly "8".
void run_slot(int slot);

// The score of a loop that took elapsed_ms: 10000 / seconds, truncated; 0 ms scores 0.
std::int32_t slot_score(std::int32_t elapsed_ms);

// Writes slot k's result captions for elapsed_ms: seconds followed by "秒", and the score.
void show_slot_result(int slot, std::int32_t elapsed_ms);

// Test seam: replaces how start_slot runs a slot's worker (nullptr restores a detached
// thread running run_slot). The launcher gets the slot number and reports success.
using worker_launcher = bool (*)(int slot);
void set_worker_launcher_for_tests(worker_launcher launcher);

}  // namespace talmeric
