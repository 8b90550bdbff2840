/*
 * Drives the log with a clock set by hand: of 1000 lines written within one second only the first
 * 3 come out, and the first write a second later puts a count of the 997 dropped ones ahead of its
 * own line.
 */
#include "server/http/rate_limited_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmeric::http {
namespace {

TEST(rate_limited_log, lets_so_many_lines_through_per_second_and_counts_the_rest) {
  std::vector<std::string> lines;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  rate_limited_log log([&](const std::string& line) { lines.push_back(line); }, 3,
                       [&] { return now; });
  for (int i = 0; i < 1000; ++i) log.write("refused " + std::to_string(i));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "refused 2");

  now += std::chrono::seconds(1);
  log.write("later");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "(997 more lines like these were left out)");
  EXPECT_EQ(lines[4], "later");
}

}  // namespace
}  // namespace talmeric::http
