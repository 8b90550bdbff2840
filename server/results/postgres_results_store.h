// The shared results in the PostgreSQL database of the counts, for several instances.
//
// One row per result, written by one statement (its own transaction): stored whole or not
// at all. Each submission claims a random id of its own with the row, by which it is
// settled should the commit go unanswered. Every row has a position (a bigserial) in the order the
// rows became visible: writers take turns on an advisory lock held until their commit, so an
// instance that reads on from the last position it read misses none of the rows other instances
// wrote.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "server/results/results_store.h"
#include "server/storage/postgres_connections.h"

namespace talmeric::service {

class postgres_results_store final : public results_store {
 public:
  struct settings {
    // A libpq connection URL or key=value string, e.g. postgresql://user@host/db.
    std::string url;
    // Connections kept open at most.
    std::size_t connections = 2;
    // A statement that takes longer (waiting for a connection included) fails.
    std::chrono::milliseconds timeout{5000};
    // After a failed connection attempt, requests fail at once for this long.
    std::chrono::milliseconds retry_pause{250};
    // Rows read per round trip by for_each_row_after.
    std::size_t rows_per_read = 10000;
  };

  // Checks the URL's syntax and tries a first connection (which creates the table when
  // missing). Empty, with the reason in error, only when the URL is malformed: a server
  // that is down at start-up is retried later.
  static std::unique_ptr<postgres_results_store> open(settings config, std::string& error);

  ~postgres_results_store() override;
  postgres_results_store(const postgres_results_store&) = delete;
  postgres_results_store& operator=(const postgres_results_store&) = delete;

  store_outcome add(const result_document& result, std::int64_t submitted_at) override;
  std::optional<stored_result> find(const std::string& id, bool& failed) override;
  bool for_each_row_after(std::int64_t& position,
                          const std::function<void(const result_row&)>& each) override;

  // The last connection error, for the log (never holds the password).
  std::string last_error() { return pool_.last_error(); }

 private:
  using clock = postgres_connections::clock;

  explicit postgres_results_store(settings config);
  store_outcome settle(const std::string& id, const std::string& submission,
                       clock::time_point deadline);

  // Runs the prepared statement with values; its result (null when the connection broke,
  // timed out or could not be had).
  postgres_result run(const char* statement, std::initializer_list<const char*> values);

  settings config_;
  postgres_connections pool_;
  std::atomic<clock::time_point> next_forget_{};
};

}  // namespace talmeric::service
