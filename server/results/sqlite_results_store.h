// The shared results in a SQLite database file: the same file as the use counts, through
// a connection of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server/results/results_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talmeric::service {

class sqlite_results_store final : public results_store {
 public:
  // Opens the database at path, creating the file and the results table when missing.
  // Empty, with the reason in error, when it cannot be opened or set up.
  static std::unique_ptr<sqlite_results_store> open(const std::string& path, std::string& error);

  ~sqlite_results_store() override;
  sqlite_results_store(const sqlite_results_store&) = delete;
  sqlite_results_store& operator=(const sqlite_results_store&) = delete;

  store_outcome add(const result_document& result, std::int64_t submitted_at) override;
  std::optional<stored_result> find(const std::string& id, bool& failed) override;
  bool for_each_row_after(std::int64_t& position,
                          const std::function<void(const result_row&)>& each) override;

 private:
  explicit sqlite_results_store(sqlite3* db) : db_(db) {}
  bool prepare(std::string& error);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
};

}  // namespace talmeric::service
