/*
 * Keeps shared results in one SQLite table, where each row holds the whole JSON document beside
 * columns copied out of it for listing. Opening sets up the schema and prepares the insert and
 * lookup statements once; add and find reuse them, while the row walk prepares its own on each
 * call. One mutex covers all three, since they share the connection and the bound parameters.
 */
#include "server/results/sqlite_results_store.h"

#include <sqlite3.h>

#include "server/storage/sqlite_database.h"

namespace talmeric::service {

namespace {

// The columns the pages are built from, beside the whole document (which is what was
// checked, rewritten with only the known fields).
constexpr const char* SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS results("
    "  seq INTEGER PRIMARY KEY,"
    "  id TEXT NOT NULL UNIQUE,"
    "  submitted_at INTEGER NOT NULL,"
    "  processor_model TEXT NOT NULL,"
    "  final_score INTEGER NOT NULL,"
    "  document TEXT NOT NULL);";

// seq is left out, so SQLite assigns it. The numbered parameters must match the bind calls in add.
constexpr const char* INSERT =
    "INSERT INTO results(id, submitted_at, processor_model, final_score, document)"
    " VALUES(?1, ?2, ?3, ?4, ?5)";

// find reads these columns by position: 0 is submitted_at, 1 is document.
constexpr const char* FIND = "SELECT submitted_at, document FROM results WHERE id = ?1";

// One writer at a time gives each row the next seq: seq order is commit order.
constexpr const char* ROWS_AFTER =
    "SELECT seq, id, submitted_at, final_score, processor_model FROM results"
    " WHERE seq > ?1 ORDER BY seq";

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so value need not outlive it.
void bind_text(sqlite3_stmt* statement, int index, const std::string& value) {
  sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                    SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* statement, int column) {
  // The text is fetched before its length, because fetching may convert the value and change the
  // byte count. A null pointer, as for SQL NULL, becomes an empty string.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return bytes
             ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
             : std::string();
}

}  // namespace

std::unique_ptr<sqlite_results_store> sqlite_results_store::open(const std::string& path,
                                                                 std::string& error) {
  sqlite3* db = open_sqlite_database(path, SCHEMA, error);
  if (db == nullptr) return nullptr;
  // From here the store owns db, so a failed prepare closes it through the destructor.
  std::unique_ptr<sqlite_results_store> store(new sqlite_results_store(db));
  if (!store->prepare(error)) return nullptr;
  return store;
}

bool sqlite_results_store::prepare(std::string& error) {
  for (const auto& [statement, sql] : {std::pair{&insert_, INSERT}, std::pair{&find_, FIND}}) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) !=
        SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

// Statements go first: sqlite3_close refuses to close a connection that still has some. Finalizing
// a null one, left by a failed prepare, does nothing.
sqlite_results_store::~sqlite_results_store() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(find_);
  sqlite3_close(db_);
}

store_outcome sqlite_results_store::add(const result_document& result, std::int64_t submitted_at) {
  // Serialized before locking, so other callers don't wait for it.
  const std::string document = result_json(result);
  std::lock_guard lock(mutex_);
  // One statement in autocommit mode is one transaction: the row is stored whole or not.
  bind_text(insert_, 1, result.id);
  sqlite3_bind_int64(insert_, 2, submitted_at);
  bind_text(insert_, 3, result.processor_model);
  sqlite3_bind_int64(insert_, 4, result.final_score);
  bind_text(insert_, 5, document);
  const int rc = sqlite3_step(insert_);
  // Read at once, since later calls on the connection can overwrite it.
  const int extended = sqlite3_extended_errcode(db_);
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  if (rc == SQLITE_DONE) return store_outcome::stored;
  // Adding id "a" twice ends here the second time, and the first row stays as it was.
  if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
    return store_outcome::duplicate_id;
  }
  return store_outcome::failed;
}

// An empty return with failed false means no such id; with failed true, the query broke or the
// stored document did not parse.
std::optional<stored_result> sqlite_results_store::find(const std::string& id, bool& failed) {
  std::lock_guard lock(mutex_);
  failed = false;
  bind_text(find_, 1, id);
  std::optional<stored_result> found;
  const int rc = sqlite3_step(find_);
  if (rc == SQLITE_ROW) {
    std::string reason;
    std::optional<result_document> result = parse_result(column_text(find_, 1), reason);
    if (result) {
      found = stored_result{std::move(*result), sqlite3_column_int64(find_, 0)};
    } else {
      failed = true;
    }
  } else if (rc != SQLITE_DONE) {
    failed = true;
  }
  // Until reset, a SELECT that returned a row keeps its read transaction open.
  sqlite3_reset(find_);
  sqlite3_clear_bindings(find_);
  return found;
}

// position is both the start and the progress. From 5, with rows 6, 7 and 9, it ends at 9; if
// reading breaks after 7, the call returns false with 7 kept, and the next one resumes at 9. The
// callback runs under the mutex, so it must not call back into this store.
bool sqlite_results_store::for_each_row_after(std::int64_t& position,
                                              const std::function<void(const result_row&)>& each) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, ROWS_AFTER, -1, &statement, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_int64(statement, 1, position);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    each({column_text(statement, 1), sqlite3_column_int64(statement, 2),
          sqlite3_column_int64(statement, 3), column_text(statement, 4)});
    position = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}

}  // namespace talmeric::service
