/*
 * Gates lines by a one-second window that opens with the first write after the last one ran out,
 * its counters guarded by the mutex.
 */
#include "server/http/rate_limited_log.h"

#include <utility>

namespace talmeric::http {

rate_limited_log::rate_limited_log(log_sink sink, std::size_t lines_per_second, clock_source now)
    : sink_(std::move(sink)), per_second_(lines_per_second), now_(std::move(now)) {}

void rate_limited_log::write(const std::string& line) {
  if (!sink_) return;
  std::string out;
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    if (now - window_start_ >= std::chrono::seconds(1)) {
      window_start_ = now;
      written_in_window_ = 0;
    }
    if (written_in_window_ >= per_second_) {
      ++held_back_;
      return;
    }
    ++written_in_window_;
    // Only the first line of a later window gets here with a count, as a full window returns
    // above.
    if (held_back_ > 0) {
      out = "(" + std::to_string(held_back_) + " more lines like these were left out)\n";
      held_back_ = 0;
    }
  }
  // Written outside the lock: the sink may be slow.
  if (!out.empty()) sink_(out.substr(0, out.size() - 1));
  // Threads can be in the sink at once.
  sink_(line);
}

}  // namespace talmeric::http
