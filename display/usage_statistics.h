// The use counts shown at start-up: today's and the total, read once from the
// hit-counter service.
#pragma once

namespace talmeric {

// Fetches the hit-counter page and writes "今日已使用[n次]" into 标签32 and
// "一共已使用[n次]" into 标签33. Each count is 0 when the page does not give it (no
// answer, time-out, marker missing). Blocks its thread for up to 60 seconds; run it on a
// thread of its own.
void update_usage_statistics();

}  // namespace talmeric
