#include "server/counts/sqlite_count_store.h"

#include <sqlite3.h>

#include <map>
#include <utility>

#include "server/storage/sqlite_database.h"

namespace talmeric::service {

namespace {

constexpr const char* SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS daily_uses("
    "  id TEXT NOT NULL, day TEXT NOT NULL, uses INTEGER NOT NULL,"
    "  PRIMARY KEY(id, day)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS total_uses("
    "  id TEXT NOT NULL PRIMARY KEY, uses INTEGER NOT NULL) WITHOUT ROWID;";

// Each adds ?n uses at once: the uses of one id (and day) in a batch take one statement.
constexpr const char* BUMP_DAY =
    "INSERT INTO daily_uses(id, day, uses) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(id, day) DO UPDATE SET uses = uses + excluded.uses RETURNING uses";

constexpr const char* BUMP_TOTAL =
    "INSERT INTO total_uses(id, uses) VALUES(?1, ?2)"
    " ON CONFLICT(id) DO UPDATE SET uses = uses + excluded.uses RETURNING uses";

bool run_step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE;
}

}  // namespace

std::unique_ptr<sqlite_count_store> sqlite_count_store::open(const std::string& path,
                                                             std::string& error) {
  sqlite3* db = open_sqlite_database(path, SCHEMA, error);
  if (db == nullptr) return nullptr;
  std::unique_ptr<sqlite_count_store> store(new sqlite_count_store(db));
  if (!store->prepare(error) || !store->start_checkpoints(path, error)) return nullptr;
  return store;
}

bool sqlite_count_store::start_checkpoints(const std::string& path, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &checkpoint_db_, flags, nullptr) != SQLITE_OK) {
    error = checkpoint_db_ ? sqlite3_errmsg(checkpoint_db_) : "out of memory";
    return false;
  }
  sqlite3_busy_timeout(checkpoint_db_, SQLITE_BUSY_TIMEOUT_MS);
  checkpointer_ = std::thread([this] { run_checkpoints(); });
  return true;
}

void sqlite_count_store::run_checkpoints() {
  std::unique_lock lock(checkpoint_mutex_);
  while (!closing_) {
    checkpoint_wake_.wait_for(lock, std::chrono::seconds(1));
    lock.unlock();
    sqlite3_wal_checkpoint_v2(checkpoint_db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

bool sqlite_count_store::prepare(std::string& error) {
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
  {
    std::lock_guard lock(checkpoint_mutex_);
    closing_ = true;
  }
  checkpoint_wake_.notify_one();
  if (checkpointer_.joinable()) checkpointer_.join();
  sqlite3_close(checkpoint_db_);
  for (sqlite3_stmt* statement : {begin_, commit_, rollback_, bump_day_, bump_total_}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close(db_);
}

std::optional<std::int64_t> sqlite_count_store::bump(sqlite3_stmt* statement) {
  std::optional<std::int64_t> uses;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    uses = sqlite3_column_int64(statement, 0);
    if (sqlite3_step(statement) != SQLITE_DONE) uses.reset();
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return uses;
}

bool sqlite_count_store::count_batch(std::span<const use_request> uses,
                                     std::vector<use_counts>& counts) {
  // The uses of each id and day in batch order: the k-th of n gets the count the statement
  // returns minus n - k, as if each had been added alone in turn.
  std::map<std::pair<std::string_view, std::string_view>, std::vector<std::size_t>> by_day;
  std::map<std::string_view, std::vector<std::size_t>> by_id;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    by_day[{uses[i].id, uses[i].day}].push_back(i);
    by_id[uses[i].id].push_back(i);
  }
  for (const auto& [key, indexes] : by_day) {
    const auto n = static_cast<std::int64_t>(indexes.size());
    sqlite3_bind_text(bump_day_, 1, key.first.data(), static_cast<int>(key.first.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(bump_day_, 2, key.second.data(), static_cast<int>(key.second.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(bump_day_, 3, n);
    const std::optional<std::int64_t> after = bump(bump_day_);
    if (!after) return false;
    for (std::int64_t k = 0; k < n; ++k) counts[indexes[k]].today = *after - n + k + 1;
  }
  for (const auto& [id, indexes] : by_id) {
    const auto n = static_cast<std::int64_t>(indexes.size());
    sqlite3_bind_text(bump_total_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(bump_total_, 2, n);
    const std::optional<std::int64_t> after = bump(bump_total_);
    if (!after) return false;
    for (std::int64_t k = 0; k < n; ++k) counts[indexes[k]].total = *after - n + k + 1;
  }
  return true;
}

std::optional<std::vector<use_counts>> sqlite_count_store::record_uses(
    std::span<const use_request> uses) {
  std::lock_guard lock(mutex_);
  if (!run_step(begin_)) return std::nullopt;

  std::vector<use_counts> counts(uses.size());
  if (count_batch(uses, counts) && run_step(commit_)) return counts;
  // A failed COMMIT may leave the transaction open; ROLLBACK closes it either way.
  if (!sqlite3_get_autocommit(db_)) run_step(rollback_);
  return std::nullopt;
}

}  // namespace talmeric::service
