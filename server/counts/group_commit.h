// Group commit of the hit counter: uses that arrive while the store is busy are written
// together, in one transaction, by one writer thread; each request then gets the counts
// that include its own use. Nothing blocks the caller: completion comes as a callback on
// the writer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "server/counts/count_store.h"

namespace talmeric::service {

class group_commit {
 public:
  using completion = std::function<void(use_outcome)>;
  // At most this many uses go into one transaction.
  static constexpr std::size_t MAX_BATCH = 1024;
  // How long the first use of a batch waits for others to join it.
  static constexpr std::chrono::microseconds DEFAULT_GATHER{0};

  explicit group_commit(count_store& store, std::chrono::microseconds gather = DEFAULT_GATHER);
  // Writes every use still waiting, then ends the writer.
  ~group_commit();
  group_commit(const group_commit&) = delete;
  group_commit& operator=(const group_commit&) = delete;

  // Counts use; done gets its outcome: its counts, or none when the store failed (with
  // whether it may have been counted all the same). After stop(), the use is written at
  // once on the calling thread.
  void record(use_request use, completion done);
  // Writes every use still waiting and ends the writer. Any thread, any number of times.
  void stop();

 private:
  void write_batches();

  struct pending {
    use_request use;
    completion done;
  };

  count_store& store_;
  std::chrono::microseconds gather_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<pending> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace talmeric::service
