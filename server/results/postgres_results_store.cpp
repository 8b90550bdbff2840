#include "server/results/postgres_results_store.h"

#include <libpq-fe.h>

#include <cstring>
#include <vector>

namespace talmeric::service {

namespace {

// Concurrent first connections of several instances must not race on CREATE TABLE, so
// the table is made under a transaction-wide advisory lock.
constexpr const char* SCHEMA =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(3500135002);"
    "CREATE TABLE IF NOT EXISTS results("
    "  seq BIGSERIAL PRIMARY KEY,"
    "  id TEXT NOT NULL UNIQUE,"
    "  submitted_at BIGINT NOT NULL,"
    "  processor_model TEXT NOT NULL,"
    "  final_score BIGINT NOT NULL,"
    "  document TEXT NOT NULL);"
    "COMMIT;";

// The row's seq is drawn only once the lock is held, and the lock is let go only after
// the commit is visible: rows become visible in seq order, which the readers rely on.
// One statement, so one transaction. Results come in rarely (a few per hour per client),
// so taking turns costs nothing worth noting.
constexpr const char* INSERT_NAME = "talmeric_result_insert";
constexpr const char* INSERT =
    "WITH turn AS MATERIALIZED (SELECT pg_advisory_xact_lock(3500135003))"
    " INSERT INTO results(id, submitted_at, processor_model, final_score, document)"
    " SELECT $1::text, $2::bigint, $3::text, $4::bigint, $5::text FROM turn";

constexpr const char* FIND_NAME = "talmeric_result_find";
constexpr const char* FIND = "SELECT submitted_at, document FROM results WHERE id = $1";

constexpr const char* ROWS_AFTER_NAME = "talmeric_result_rows_after";
constexpr const char* ROWS_AFTER =
    "SELECT seq, id, submitted_at, final_score, processor_model FROM results"
    " WHERE seq > $1::bigint ORDER BY seq LIMIT $2::bigint";

constexpr const char* UNIQUE_VIOLATION = "23505";

}  // namespace

std::unique_ptr<postgres_results_store> postgres_results_store::open(settings config,
                                                                     std::string& error) {
  if (!postgres_connections::valid_url(config.url, error)) return nullptr;
  if (config.rows_per_read == 0) config.rows_per_read = 1;
  std::unique_ptr<postgres_results_store> store(new postgres_results_store(std::move(config)));
  if (PGconn* first = store->pool_.acquire(clock::now() + store->config_.timeout)) {
    store->pool_.release(first, true);
  }
  return store;
}

postgres_results_store::postgres_results_store(settings config)
    : config_(std::move(config)),
      pool_({config_.url, config_.connections, config_.retry_pause, config_.timeout,
             metrics::store::results},
            [](PGconn* connection, clock::time_point deadline) {
              return run_until(connection, SCHEMA, deadline) &&
                     prepare_until(connection, INSERT_NAME, INSERT, deadline) &&
                     prepare_until(connection, FIND_NAME, FIND, deadline) &&
                     prepare_until(connection, ROWS_AFTER_NAME, ROWS_AFTER, deadline);
            }) {}

postgres_results_store::~postgres_results_store() = default;

postgres_result postgres_results_store::run(const char* statement,
                                            std::initializer_list<const char*> values) {
  clock::time_point deadline = clock::now() + config_.timeout;
  PGconn* connection = pool_.acquire(deadline);
  if (connection == nullptr) return nullptr;
  const std::vector<const char*> parameters(values);
  bool ok = PQsendQueryPrepared(connection, statement, static_cast<int>(parameters.size()),
                                parameters.data(), nullptr, nullptr, 0) == 1;
  postgres_result result;
  // Past the deadline the statement is cancelled and its outcome still read.
  if (ok) result = next_result_or_cancel(connection, deadline, ok);
  // The end of the statement's results; anything else means the connection is not in a
  // state to be used again.
  if (ok && result && next_result_or_cancel(connection, deadline, ok)) ok = false;
  if (!ok || !result || PQstatus(connection) != CONNECTION_OK) {
    pool_.note_error(connection);
    pool_.release(connection, false);
    return nullptr;
  }
  pool_.release(connection, true);
  return result;
}

store_outcome postgres_results_store::add(const result_document& result,
                                          std::int64_t submitted_at) {
  const std::string document = result_json(result);
  const std::string at = std::to_string(submitted_at);
  const std::string score = std::to_string(result.final_score);
  const postgres_result inserted =
      run(INSERT_NAME, {result.id.c_str(), at.c_str(), result.processor_model.c_str(),
                        score.c_str(), document.c_str()});
  if (!inserted) return store_outcome::failed;
  if (PQresultStatus(inserted.get()) == PGRES_COMMAND_OK) return store_outcome::stored;
  const char* state = PQresultErrorField(inserted.get(), PG_DIAG_SQLSTATE);
  if (state != nullptr && std::strcmp(state, UNIQUE_VIOLATION) == 0) {
    return store_outcome::duplicate_id;
  }
  return store_outcome::failed;
}

std::optional<stored_result> postgres_results_store::find(const std::string& id, bool& failed) {
  failed = true;
  const postgres_result found = run(FIND_NAME, {id.c_str()});
  if (!found || PQresultStatus(found.get()) != PGRES_TUPLES_OK) return std::nullopt;
  failed = false;
  if (PQntuples(found.get()) == 0) return std::nullopt;
  const std::optional<std::int64_t> at = integer_value(found.get(), 0, 0);
  std::string reason;
  std::optional<result_document> result = parse_result(PQgetvalue(found.get(), 0, 1), reason);
  if (!at || !result) {
    failed = true;
    return std::nullopt;
  }
  return stored_result{std::move(*result), *at};
}

bool postgres_results_store::for_each_row_after(
    std::int64_t& position, const std::function<void(const result_row&)>& each) {
  const std::string limit = std::to_string(config_.rows_per_read);
  for (;;) {
    const std::string after = std::to_string(position);
    const postgres_result rows = run(ROWS_AFTER_NAME, {after.c_str(), limit.c_str()});
    if (!rows || PQresultStatus(rows.get()) != PGRES_TUPLES_OK) return false;
    const int count = PQntuples(rows.get());
    for (int row = 0; row < count; ++row) {
      const auto seq = integer_value(rows.get(), row, 0);
      const auto at = integer_value(rows.get(), row, 2);
      const auto score = integer_value(rows.get(), row, 3);
      if (!seq || !at || !score) return false;
      each({PQgetvalue(rows.get(), row, 1), *at, *score, PQgetvalue(rows.get(), row, 4)});
      position = *seq;
    }
    if (static_cast<std::size_t>(count) < config_.rows_per_read) return true;
  }
}

}  // namespace talmeric::service
