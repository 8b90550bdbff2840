// One PostgreSQL and one Redis for the whole test program, started on first use, and a
// fresh database per test.
#pragma once

#include <string>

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

}  // namespace talmeric::service::testing
