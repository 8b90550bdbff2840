// Process-wide state: each item exists once for the life of the process.
#pragma once

#include <atomic>
#include <cstdint>

#include "text/text.h"

namespace talmeric {

class page_document_helper;

inline constexpr int slot_count = 8;

// Number of worker threads of the phase in progress (or of the last phase once a run
// has ended); 0 before the first run. UI thread only.
extern std::int32_t run_mode;

// slot_done(k), k = 1..8: 1 once slot k's worker has written its time and score.
// Stored with release ordering, loaded with acquire ordering.
std::atomic<std::int32_t>& slot_done(int slot);

// slot_elapsed_ms(k), k = 1..8: duration of slot k's last timed loop. Touched only by
// the thread that runs slot k.
std::int32_t& slot_elapsed_ms(int slot);

// The online-user count cut out by the last tick of the count timer. UI thread only.
extern text online_count_text;

// The single page-document helper. Exists from init_globals to release_globals.
// UI thread only.
extern page_document_helper* page_helper;

// On the UI thread, before the main window is created: zeroes the slot arrays and
// constructs page_helper.
void init_globals();

// On the UI thread, after the main window is destroyed: destroys page_helper, then
// releases online_count_text.
void release_globals();

}  // namespace talmeric
