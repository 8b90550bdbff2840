// A remote presence store that does not answer (Redis slow or gone) holds no HTTP thread:
// the other pages are served meanwhile, and the presence pages answer by their deadline
// with the last count known. The store here waits until the test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/server/page_reading.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using namespace std::chrono_literals;

// Far longer than any deadline under test: a request that waits this long was held up.
constexpr auto BOUND = 10s;

class held_presence_store : public presence_store {
 public:
  std::size_t seen(const std::string&) override { return wait(); }
  std::size_t seen_without_cookie(const std::string&, const std::string&) override {
    return wait();
  }
  std::size_t online() override { return wait(); }
  bool is_remote() const override { return true; }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  int waiting() const { return waiting_; }

 private:
  std::size_t wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait_for(lock, BOUND, [this] { return !held_; });
    --waiting_;
    return ++answers_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::atomic<int> waiting_{0};
  std::size_t answers_ = 0;
};

class slow_presence : public testing::service_fixture {
 protected:
  void SetUp() override {
    start_in_set_up_ = false;
    service_fixture::SetUp();
    hooks_.limits.threads = 1;  // one HTTP thread: a presence call on it would hold all
    hooks_.presence_deadline = 200ms;
    presence_override_ = &store_under_test_;
    start();
  }
  void TearDown() override {
    store_under_test_.release();
    service_fixture::TearDown();
  }

  held_presence_store store_under_test_;
};

TEST_F(slow_presence, other_pages_are_served_while_the_store_does_not_answer) {
  EXPECT_EQ(get("/online/count").body, "{\"online\":1}");
  store_under_test_.hold();
  // Answered at its deadline with the last count known, while the store holds the call.
  const testing::http_answer page = get("/online.htm");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(
      testing::between(page.body, testing::online_start_marker(), testing::online_end_marker()),
      "1");
  EXPECT_EQ(store_under_test_.waiting(), 1);
  // The only HTTP thread is free for every other page.
  EXPECT_EQ(get("/healthz").body, "ok\n");
  EXPECT_EQ(get("/count/count.asp?id=35001").status, 200);
  EXPECT_EQ(get("/online/count").body, "{\"online\":1}");
  EXPECT_EQ(store_under_test_.waiting(), 2);
  store_under_test_.release();
  // Once the store answers again, so do the presence pages.
  const auto until = std::chrono::steady_clock::now() + BOUND;
  while (store_under_test_.waiting() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(get("/online/count").body, "{\"online\":4}");
}

}  // namespace
}  // namespace talmeric::service
