/*
 * Counts uses per id, by day and in total, in two SQLite tables. open() creates the tables and
 * prepares the statements, which the destructor finalizes. record_uses() wraps a batch in one
 * transaction, in which count_one() raises both counters of a request through bump(). A step that
 * fails gives an empty result for the whole batch instead of partial counts.
 */
#include "server/sqlite_count_store.h"

#include <sqlite3.h>

namespace talmeric::service {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

constexpr const char* SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS daily_uses("
    "  id TEXT NOT NULL, day TEXT NOT NULL, uses INTEGER NOT NULL,"
    "  PRIMARY KEY(id, day)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS total_uses("
    "  id TEXT NOT NULL PRIMARY KEY, uses INTEGER NOT NULL) WITHOUT ROWID;";

// The first use of an id on a day inserts 1 and returns 1; the next meets the conflict, updates
// the row to 2 and returns 2, so no separate SELECT is needed.
constexpr const char* BUMP_DAY =
    "INSERT INTO daily_uses(id, day, uses) VALUES(?1, ?2, 1)"
    " ON CONFLICT(id, day) DO UPDATE SET uses = uses + 1 RETURNING uses";

constexpr const char* BUMP_TOTAL =
    "INSERT INTO total_uses(id, uses) VALUES(?1, 1)"
    " ON CONFLICT(id) DO UPDATE SET uses = uses + 1 RETURNING uses";

bool run_step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE;
}

}  // namespace

std::unique_ptr<sqlite_count_store> sqlite_count_store::open(const std::string& path,
                                                             std::string& error) {
  sqlite3* db = nullptr;
  // With NOMUTEX SQLite does not lock the connection itself, so calls on it must not overlap;
  // record_uses() holds mutex_ for this.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // The store owns db from here on: the early returns below close it through the destructor.
  std::unique_ptr<sqlite_count_store> store(new sqlite_count_store(db));
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  char* message = nullptr;
  if (sqlite3_exec(db, SCHEMA, nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return nullptr;
  }
  // Only after the schema has run, as SQLite cannot prepare an INSERT into a table that does not
  // exist.
  if (!store->prepare(error)) return nullptr;
  return store;
}

bool sqlite_count_store::prepare(std::string& error) {
  // IMMEDIATE takes the write lock at BEGIN, so waiting for another writer happens there and not
  // halfway through a batch.
  const std::pair<sqlite3_stmt**, const char*> statements[] = {
      {&begin_, "BEGIN IMMEDIATE"}, {&commit_, "COMMIT"},       {&rollback_, "ROLLBACK"},
      {&bump_day_, BUMP_DAY},       {&bump_total_, BUMP_TOTAL},
  };
  for (const auto& [statement, sql] : statements) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) !=
        SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

sqlite_count_store::~sqlite_count_store() {
  // Finalized before the close, because sqlite3_close() refuses a connection that still has
  // statements.
  for (sqlite3_stmt* statement : {begin_, commit_, rollback_, bump_day_, bump_total_}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close(db_);
}

std::optional<std::int64_t> sqlite_count_store::bump(sqlite3_stmt* statement) {
  std::optional<std::int64_t> uses;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    uses = sqlite3_column_int64(statement, 0);
    // The count holds only once the statement has run to its end; an error after the row discards
    // it.
    if (sqlite3_step(statement) != SQLITE_DONE) uses.reset();
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return uses;
}

std::optional<use_counts> sqlite_count_store::count_one(const use_request& use) {
  const auto id_size = static_cast<int>(use.id.size());
  sqlite3_bind_text(bump_day_, 1, use.id.data(), id_size, SQLITE_TRANSIENT);
  sqlite3_bind_text(bump_day_, 2, use.day.data(), static_cast<int>(use.day.size()),
                    SQLITE_TRANSIENT);
  const std::optional<std::int64_t> today = bump(bump_day_);
  if (!today) return std::nullopt;
  sqlite3_bind_text(bump_total_, 1, use.id.data(), id_size, SQLITE_TRANSIENT);
  const std::optional<std::int64_t> total = bump(bump_total_);
  if (!total) return std::nullopt;
  return use_counts{*today, *total};
}

std::optional<std::vector<use_counts>> sqlite_count_store::record_uses(
    std::span<const use_request> uses) {
  std::lock_guard lock(mutex_);
  if (!run_step(begin_)) return std::nullopt;

  std::vector<use_counts> counts;
  counts.reserve(uses.size());
  // Requests see the earlier ones of their batch: a new id given twice for one day yields 1 and 1,
  // then 2 and 2.
  for (const use_request& use : uses) {
    const std::optional<use_counts> one = count_one(use);
    if (!one) break;
    counts.push_back(*one);
  }

  // Fewer counts than uses means the loop broke off. An empty batch commits and returns an empty
  // vector, not nullopt.
  if (counts.size() == uses.size() && run_step(commit_)) return counts;
  // A failed COMMIT may leave the transaction open; ROLLBACK closes it either way.
  if (!sqlite3_get_autocommit(db_)) run_step(rollback_);
  return std::nullopt;
}

}  // namespace talmeric::service
