// A log that lets at most so many lines through per second, so a flood of refused
// requests cannot fill the disk. Lines held back are counted and the count is written
// with the next line let through.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace talmeric::http {

using log_sink = std::function<void(const std::string& line)>;

class rate_limited_log {
 public:
  using clock_source = std::function<std::chrono::steady_clock::time_point()>;

  rate_limited_log(log_sink sink, std::size_t lines_per_second,
                   clock_source now = std::chrono::steady_clock::now);

  // Any thread.
  void write(const std::string& line);

 private:
  log_sink sink_;
  std::size_t per_second_;
  clock_source now_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point window_start_{};
  std::size_t written_in_window_ = 0;
  std::size_t held_back_ = 0;
};

}  // namespace talmeric::http
