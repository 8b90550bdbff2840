#include "server/rate_limiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace talmeric::service {
namespace {

using std::chrono::seconds;

// One call of allow(address) after the clock has moved on by advance, what it answers
// and how many addresses the limiter remembers after it.
struct step {
  seconds advance;
  std::string address;
  bool allowed;
  std::size_t remembered;
};

struct limiter_case {
  const char* name;
  std::size_t limit;
  seconds period;
  std::vector<step> steps;
};

void PrintTo(const limiter_case& c, std::ostream* out) {
  *out << c.name;
}

class rate_limiter_steps : public ::testing::TestWithParam<limiter_case> {};

TEST_P(rate_limiter_steps, answers_and_remembers) {
  const limiter_case& c = GetParam();
  std::chrono::steady_clock::time_point now{seconds(1000)};
  rate_limiter limiter(c.limit, c.period, [&now] { return now; });
  for (std::size_t k = 0; k < c.steps.size(); ++k) {
    const step& s = c.steps[k];
    now += s.advance;
    EXPECT_EQ(limiter.allow(s.address), s.allowed) << "step " << k << ": " << s.address;
    EXPECT_EQ(limiter.remembered(), s.remembered) << "step " << k << ": " << s.address;
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, rate_limiter_steps,
    ::testing::Values(
        // A public service meets many addresses once each: those whose times have left
        // the period are forgotten, not kept until the table is full.
        limiter_case{"idle_addresses_are_forgotten",
                     2,
                     seconds(60),
                     {{seconds(0), "a", true, 1},
                      {seconds(0), "b", true, 2},
                      {seconds(1), "c", true, 3},
                      {seconds(58), "d", true, 4},    // a and b at 59 s: kept
                      {seconds(1), "e", true, 3},     // a and b at 60 s: gone
                      {seconds(1), "f", true, 3},     // c at 60 s: gone
                      {seconds(60), "g", true, 1}}},  // d, e, f gone
        // An address with a time still in the period keeps its count, so forgetting
        // the idle ones lets no one past the limit.
        limiter_case{"an_active_address_keeps_its_count",
                     2,
                     seconds(60),
                     {{seconds(0), "a", true, 1},
                      {seconds(30), "a", true, 1},
                      {seconds(1), "a", false, 1},
                      {seconds(28), "b", true, 2},  // a's first time at 59 s
                      {seconds(1), "a", true, 2},   // its first time has left
                      {seconds(0), "a", false, 2},
                      {seconds(60), "a", true, 1}}},  // b idle, forgotten
        // A refused address is not made younger: it is forgotten a period after its
        // last allowed time.
        limiter_case{"a_refused_address_ages_from_its_last_allowed_time",
                     1,
                     seconds(30),
                     {{seconds(0), "a", true, 1},
                      {seconds(10), "a", false, 1},
                      {seconds(10), "b", true, 2},
                      {seconds(10), "c", true, 2},  // a at 30 s
                      {seconds(0), "a", true, 3}}}),
    [](const ::testing::TestParamInfo<limiter_case>& info) {
      return std::string(info.param.name);
    });

TEST(rate_limiter, a_taken_back_time_leaves_the_address_as_new) {
  std::chrono::steady_clock::time_point now{seconds(1000)};
  rate_limiter limiter(1, seconds(3600), [&now] { return now; });
  ASSERT_TRUE(limiter.allow("a"));
  limiter.give_back("a");
  now += seconds(1);
  EXPECT_TRUE(limiter.allow("b"));
  EXPECT_EQ(limiter.remembered(), 1u);  // a held no time any more
  EXPECT_TRUE(limiter.allow("a"));
}

}  // namespace
}  // namespace talmeric::service
