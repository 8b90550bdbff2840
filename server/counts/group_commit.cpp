#include "server/counts/group_commit.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "server/metrics/store_figures.h"

namespace talmeric::service {

group_commit::group_commit(count_store& store, std::chrono::microseconds gather)
    : store_(store), gather_(gather) {
  writer_ = std::thread([this] { write_batches(); });
}

group_commit::~group_commit() {
  stop();
}

void group_commit::record(use_request use, completion done) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back({std::move(use), std::move(done)});
      wake_.notify_one();
      return;
    }
  }
  std::vector<use_outcome> outcome = store_.record_batch(std::span(&use, 1));
  done(outcome.size() == 1 ? std::move(outcome.front()) : use_outcome{});
}

void group_commit::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) writer_.join();
}

void group_commit::write_batches() {
  std::vector<use_request> uses;
  std::vector<completion> done;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and all is written
      // Uses arriving together share one transaction: the first waits briefly for more.
      // One transaction costs about as much as one use, so this is what lets the counter
      // keep up with many clients.
      if (!stopping_ && gather_.count() > 0) {
        lock.unlock();
        std::this_thread::sleep_for(gather_);
        lock.lock();
      }
      // Whatever came in while the last batch was written goes into the next one.
      while (!queue_.empty() && uses.size() < MAX_BATCH) {
        uses.push_back(std::move(queue_.front().use));
        done.push_back(std::move(queue_.front().done));
        queue_.pop_front();
      }
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<use_outcome> outcomes = store_.record_batch(uses);
    metrics::store_figures& figures = metrics::stores();
    figures.commit_duration.observe(std::chrono::steady_clock::now() - started);
    figures.commit_batch.observe(uses.size());
    if (outcomes.size() != uses.size()) outcomes.assign(uses.size(), use_outcome{});
    const bool all_counted = std::all_of(outcomes.begin(), outcomes.end(),
                                         [](const use_outcome& o) { return o.counts.has_value(); });
    if (all_counted) {
      figures.answered(metrics::store::counts);
    } else {
      figures.failed(metrics::store::counts);
    }
    for (std::size_t i = 0; i < done.size(); ++i) done[i](std::move(outcomes[i]));
    uses.clear();
    done.clear();
  }
}

}  // namespace talmeric::service
