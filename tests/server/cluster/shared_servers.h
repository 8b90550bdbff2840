// One PostgreSQL and one Redis for the whole test program, started on first use, and a
// fresh database per test.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/cluster_servers.h"

namespace talmeric::service::testing {

struct shared_servers {
  talmeric::testing::postgres_server postgres;
  talmeric::testing::redis_server redis;
  bool postgres_up = false;
  bool redis_up = false;
};

// Started on the first call; check postgres_up / redis_up.
shared_servers& servers();

// A new empty database on the shared server; its URL, or empty on failure.
std::string fresh_database_url();

// Holds a lock in its own psql session while a test runs: sql (which ends with a
// pg_sleep) runs on a thread; started() waits until the session is in its sleep, that is
// until it holds what it took before.
class lock_holder {
 public:
  lock_holder(const std::string& database, const std::string& sql);
  ~lock_holder();
  bool started();
  // True once the session has ended (and let its locks go).
  bool done() const { return done_; }
  void wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string database_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace talmeric::service::testing
