// The worker pool for database-bound requests: queued work is done, also when stopping,
// and work past the bound is refused at once.
#include "server/storage/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace talmeric::service {
namespace {

TEST(worker_pool, does_all_work_queued_before_it_stops) {
  std::atomic<int> done{0};
  worker_pool pool(2, 1000);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(pool.post([&done] { ++done; }));
  pool.stop();
  EXPECT_EQ(done, 200);
  EXPECT_FALSE(pool.post([&done] { ++done; }));
  EXPECT_EQ(done, 200);
}

TEST(worker_pool, refuses_work_past_the_bound) {
  worker_pool pool(1, 2);
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.post([&started, released] {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();  // the only thread is busy: what follows waits
  std::atomic<int> done{0};
  EXPECT_TRUE(pool.post([&done] { ++done; }));
  EXPECT_TRUE(pool.post([&done] { ++done; }));
  EXPECT_FALSE(pool.post([&done] { ++done; }));
  release.set_value();
  pool.stop();
  EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace talmeric::service
