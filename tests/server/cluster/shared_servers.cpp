#include "tests/server/cluster/shared_servers.h"

#include <cstdlib>

#include <signal.h>

#include <atomic>

namespace talmeric::service::testing {

shared_servers& servers() {
  // Stopped when the program ends.
  static shared_servers shared;
  static const bool started = [] {
    signal(SIGPIPE, SIG_IGN);
    shared.postgres_up = talmeric::testing::postgres_server::available() && shared.postgres.start();
    shared.redis_up = talmeric::testing::redis_server::available() && shared.redis.start();
    return true;
  }();
  (void)started;
  return shared;
}

std::string fresh_database_url() {
  static std::atomic<int> next{0};
  shared_servers& shared = servers();
  if (!shared.postgres_up) return {};
  const std::string name = "counts_" + std::to_string(++next);
  if (!shared.postgres.query("CREATE DATABASE " + name)) return {};
  return shared.postgres.url(name);
}

lock_holder::lock_holder(const std::string& database, const std::string& sql)
    : database_(database), thread_([this, sql] {
        servers().postgres.query(sql, database_);
        done_ = true;
      }) {}

lock_holder::~lock_holder() {
  wait();
}

bool lock_holder::started() {
  return talmeric::testing::eventually(
      [this] {
        const auto sleeping = servers().postgres.query(
            "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'", database_);
        return sleeping && std::atoi(sleeping->c_str()) == 1;
      },
      std::chrono::seconds(20));
}

}  // namespace talmeric::service::testing
