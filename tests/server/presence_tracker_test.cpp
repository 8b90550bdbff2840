/*
 * Checks the count of clients seen within the last 30 seconds. Each test drives the tracker with a
 * clock it moves by hand, so no time is really waited for. seen records a request and returns the
 * count; online only asks for it.
 */
#include "server/presence/presence_tracker.h"

#include <gtest/gtest.h>

#include <string>

namespace talmeric::service {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The source reads now through a pointer to this object, so the clock must be declared before the
// tracker and not be moved; changing now takes effect at the next call.
struct fake_clock {
  steady_time now{seconds(1000)};
  steady_clock_source source() {
    return [this] { return now; };
  }
};

TEST(presence_tracker, counts_distinct_clients) {
  fake_clock clock;
  presence_tracker presence(clock.source());
  EXPECT_EQ(presence.online(), 0u);
  EXPECT_EQ(presence.seen("a"), 1u);
  EXPECT_EQ(presence.seen("a"), 1u);
  EXPECT_EQ(presence.seen("b"), 2u);
  EXPECT_EQ(presence.online(), 2u);
}

TEST(presence_tracker, forgets_a_client_thirty_seconds_after_its_last_request) {
  fake_clock clock;
  presence_tracker presence(clock.source());
  presence.seen("a");
  clock.now += seconds(10);
  presence.seen("b");
  clock.now += seconds(19) + milliseconds(999);  // a: 29.999 s
  EXPECT_EQ(presence.online(), 2u);
  clock.now += milliseconds(1);  // a: 30 s
  EXPECT_EQ(presence.online(), 1u);
  presence.seen("a");        // back again
  clock.now += seconds(10);  // b: 30 s, a: 10 s
  EXPECT_EQ(presence.online(), 1u);
  clock.now += seconds(20);
  EXPECT_EQ(presence.online(), 0u);
}

TEST(presence_tracker, a_new_request_restarts_the_window) {
  fake_clock clock;
  presence_tracker presence(clock.source());
  presence.seen("a");
  presence.seen("b");
  clock.now += seconds(25);
  presence.seen("a");
  clock.now += seconds(25);
  // a was last heard 25 s ago and b 50 s ago, so only a is left.
  EXPECT_EQ(presence.online(), 1u);
}

TEST(presence_tracker, forgets_the_longest_silent_client_beyond_the_limit) {
  fake_clock clock;
  presence_tracker presence(clock.source());
  for (std::size_t i = 0; i < presence_tracker::MAX_CLIENTS; ++i) {
    presence.seen(std::to_string(i));
  }
  clock.now += seconds(20);
  presence.seen("0");  // the first one comes back, so "1" is now the longest silent
  // The tracker is full, so adding "new" drops "1" and the count stays at the limit.
  EXPECT_EQ(presence.seen("new"), presence_tracker::MAX_CLIENTS);
  clock.now += seconds(15);  // the rest expire; "0" and "new" stay
  // "0" and "new" are 15 s old, the others 35 s.
  EXPECT_EQ(presence.online(), 2u);
}

}  // namespace
}  // namespace talmeric::service
