// The use counts in one SQLite database file (WAL journal).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/counts/count_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talmeric::service {

class sqlite_count_store final : public count_store {
 public:
  // Opens the database at path, creating the file and its tables when missing. Empty,
  // with the reason in error, when the database cannot be opened or set up.
  static std::unique_ptr<sqlite_count_store> open(const std::string& path, std::string& error);

  ~sqlite_count_store() override;
  sqlite_count_store(const sqlite_count_store&) = delete;
  sqlite_count_store& operator=(const sqlite_count_store&) = delete;

  std::optional<std::vector<use_counts>> record_uses(std::span<const use_request> uses) override;

 private:
  explicit sqlite_count_store(sqlite3* db) : db_(db) {}
  bool start_checkpoints(const std::string& path, std::string& error);
  void run_checkpoints();
  bool prepare(std::string& error);
  std::optional<std::int64_t> bump(sqlite3_stmt* statement);
  bool count_batch(std::span<const use_request> uses, std::vector<use_counts>& counts);

  // One connection, one writer at a time inside this process: SQLite allows a single
  // writer anyway, and waiting on this lock is cheaper than SQLite's busy back-off.
  // Other processes on the same file are handled by the busy timeout.
  std::mutex mutex_;
  sqlite3* db_ = nullptr;

  // The write-ahead log is copied back into the database (which syncs the file to disk)
  // by a thread of its own on a connection of its own, about once a second, so that a
  // writer never waits for it. The copy does not block writers.
  sqlite3* checkpoint_db_ = nullptr;
  std::thread checkpointer_;
  std::mutex checkpoint_mutex_;
  std::condition_variable checkpoint_wake_;
  bool closing_ = false;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* bump_day_ = nullptr;
  sqlite3_stmt* bump_total_ = nullptr;
};

}  // namespace talmeric::service
