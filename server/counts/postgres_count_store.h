// The use counts in a PostgreSQL database shared by every service instance.
//
// The same two tables as the SQLite store, and the request id of every use. A batch is
// written in one transaction: its upserts go out pipelined in one round trip and commit
// together at the end, so a batch is either counted whole or not at all. Should the
// commit go unanswered, the batch is settled on a new connection by its request ids: a
// use is answered as counted or not counted only when that is certain. A few connections
// are kept open and reopened after the server comes back; while it is down a batch fails
// at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/counts/count_store.h"
#include "server/storage/postgres_connections.h"

namespace talmeric::service {

class postgres_count_store final : public count_store {
 public:
  struct settings {
    // A libpq connection URL or key=value string, e.g. postgresql://user@host/db.
    std::string url;
    // Connections kept open at most.
    std::size_t connections = 4;
    // A batch that takes longer (waiting for a connection included) fails.
    std::chrono::milliseconds timeout{5000};
    // After a failed connection attempt, batches fail at once for this long.
    std::chrono::milliseconds retry_pause{250};
  };

  // Checks the URL's syntax and tries a first connection (which creates the tables when
  // missing). Empty, with the reason in error, only when the URL is malformed: a server
  // that is down at start-up is retried later.
  static std::unique_ptr<postgres_count_store> open(settings config, std::string& error);

  ~postgres_count_store() override;
  postgres_count_store(const postgres_count_store&) = delete;
  postgres_count_store& operator=(const postgres_count_store&) = delete;

  // Empty unless every use is counted.
  std::optional<std::vector<use_counts>> record_uses(std::span<const use_request> uses) override;
  std::vector<use_outcome> record_batch(std::span<const use_request> uses) override;

  // The last connection error, for the log (never holds the password).
  std::string last_error();
  // True when a connection to the database can be had (and is set up) now.
  bool answers();

 private:
  using clock = std::chrono::steady_clock;

  explicit postgres_count_store(settings config);
  std::vector<use_outcome> settle(std::span<const use_request> uses, const std::string& batch,
                                  clock::time_point deadline);

  settings config_;
  postgres_connections pool_;
  std::atomic<std::chrono::steady_clock::time_point> next_forget_{};
};

// The URL with any password replaced by "***", for logs.
std::string redact_database_url(const std::string& url);

}  // namespace talmeric::service
