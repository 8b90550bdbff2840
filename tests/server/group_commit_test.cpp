/*
 * Runs group_commit against count stores held in memory and checks what reaches each use's
 * callback. One store can be held still and numbers the uses it writes, so the tests can see how
 * uses were gathered and whether one was lost or written twice; the other leaves each use's
 * outcome unknown. Callbacks can run on another thread than the test's, so they write under a
 * mutex or to atomics. Results are read once the destructor, stop() or a record() after stop() has
 * returned.
 */
#include "server/counts/group_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace talmeric::service {
namespace {

// A store in memory that records how the uses came in batches and can be held still.
class batch_recorder final : public count_store {
 public:
  // The batch size is noted before the failure check, so a failed batch is listed by batches()
  // too.
  std::optional<std::vector<use_counts>> record_uses(std::span<const use_request> uses) override {
    std::unique_lock lock(mutex_);
    // The wait gives up mutex_ while the store is held, which is what lets hold(false) take the
    // same mutex and end it.
    released_.wait(lock, [this] { return !held_; });
    batches_.push_back(uses.size());
    if (fail_) return std::nullopt;
    std::vector<use_counts> counts;
    // total_ runs on from batch to batch, so a batch of 1 followed by one of 10 yields the totals
    // 1 and then 2 to 11.
    for (std::size_t i = 0; i < uses.size(); ++i) counts.push_back({0, ++total_});
    return counts;
  }
  void hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    // Notified after the lock is gone, so the woken writer needn't wait for this thread to let go
    // of the mutex.
    released_.notify_all();
  }
  void fail() { fail_ = true; }
  std::vector<std::size_t> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::atomic<bool> fail_{false};
  std::int64_t total_ = 0;
  std::vector<std::size_t> batches_;
};

TEST(group_commit, uses_arriving_while_the_store_is_busy_share_one_batch) {
  batch_recorder store;
  std::mutex mutex;
  std::vector<std::int64_t> totals;
  {
    // The inner scope ends the object's life before totals is read below without the lock.
    group_commit commits(store);
    store.hold(true);
    auto note = [&](use_outcome outcome) {
      ASSERT_TRUE(outcome.counts);
      std::lock_guard lock(mutex);
      totals.push_back(outcome.counts->total);
    };
    commits.record({"35001", "2024-03-09"}, note);
    // The first use is in the held store (or about to be); these ten wait together.
    for (int i = 0; i < 10; ++i) commits.record({"35001", "2024-03-09"}, note);
    store.hold(false);
  }  // the destructor writes what is left
  std::sort(totals.begin(), totals.end());
  // Eleven uses, 1 + 10, must give exactly the totals 1 to 11: a lost use would shorten the list,
  // and one reported twice would lengthen it.
  std::vector<std::int64_t> expected(11);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(totals, expected);
  // The first use alone and the ten together make 2 batches; a batch for each use would make 11.
  EXPECT_LE(store.batches().size(), 3u);
}

TEST(group_commit, stop_writes_every_waiting_use_and_later_uses_are_written_at_once) {
  batch_recorder store;
  group_commit commits(store);
  store.hold(true);
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    commits.record({"35001", "d"}, [&](use_outcome c) { done += c.counts ? 1 : 0; });
  }
  // stop() has to wait for uses stuck in the held store, so it runs on its own thread while this
  // one lets the store go.
  std::thread stopper([&] { commits.stop(); });
  store.hold(false);
  stopper.join();
  EXPECT_EQ(done, 50);
  // done is read straight after this call, so the callback must have run by the time record()
  // returns.
  commits.record({"35001", "d"}, [&](use_outcome c) { done += c.counts ? 1 : 0; });
  EXPECT_EQ(done, 51);
}

TEST(group_commit, a_failed_batch_fails_each_of_its_uses) {
  batch_recorder store;
  store.fail();
  group_commit commits(store);
  std::atomic<int> failed{0};
  for (int i = 0; i < 5; ++i) {
    // Adds 1 for a definite failure alone: an outcome with counts, or one marked unknown, adds 0.
    commits.record({"35001", "d"}, [&](use_outcome c) { failed += c.counts || c.unknown ? 0 : 1; });
  }
  commits.stop();
  EXPECT_EQ(failed, 5);
}

// A store whose commits go unanswered and cannot be settled; it notes the request ids it
// was given.
class unanswered_store final : public count_store {
 public:
  std::optional<std::vector<use_counts>> record_uses(std::span<const use_request>) override {
    return std::nullopt;
  }
  // record_uses can merely fail a batch as a whole; this form gives each use its own outcome, here
  // without counts and with unknown set.
  std::vector<use_outcome> record_batch(std::span<const use_request> uses) override {
    std::lock_guard lock(mutex_);
    for (const use_request& use : uses) request_ids_.push_back(use.request_id);
    return std::vector<use_outcome>(uses.size(), use_outcome{std::nullopt, true});
  }
  std::vector<std::string> request_ids() {
    std::lock_guard lock(mutex_);
    return request_ids_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> request_ids_;
};

TEST(group_commit, an_unknown_outcome_and_the_request_id_reach_each_use_before_and_after_stop) {
  unanswered_store store;
  group_commit commits(store);
  std::atomic<int> unknown{0};
  const auto note = [&](use_outcome c) { unknown += !c.counts && c.unknown ? 1 : 0; };
  // The first use goes in before stop() and the second after it, so both ways of writing have to
  // hand on the request id and the unknown mark.
  commits.record({"35001", "d", "front-1"}, note);
  commits.stop();
  commits.record({"35001", "d", "front-2"}, note);
  EXPECT_EQ(unknown, 2);
  EXPECT_EQ(store.request_ids(), (std::vector<std::string>{"front-1", "front-2"}));
}

}  // namespace
}  // namespace talmeric::service
