#include "server/results/postgres_results_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "server/storage/random_id.h"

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
    "CREATE TABLE IF NOT EXISTS result_submissions("
    "  submission TEXT NOT NULL PRIMARY KEY, result_id TEXT,"
    "  recorded_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "COMMIT;";

// The row's seq is drawn only once the lock is held, and the lock is let go only after
// the commit is visible: rows become visible in seq order, which the readers rely on.
// One statement, so one transaction. Results come in rarely (a few per hour per client),
// so taking turns costs nothing worth noting. The submission's own random id ($6) is
// claimed with the row, so that its outcome can be learnt should the commit go
// unanswered; a submission fenced off already (see FENCE) stores nothing.
constexpr const char* INSERT_NAME = "talmeric_result_insert";
constexpr const char* INSERT =
    "WITH turn AS MATERIALIZED (SELECT pg_advisory_xact_lock(3500135003)),"
    " claim AS (INSERT INTO result_submissions(submission, result_id)"
    "  SELECT $6::text, $1::text FROM turn ON CONFLICT(submission) DO NOTHING RETURNING 1)"
    " INSERT INTO results(id, submitted_at, processor_model, final_score, document)"
    " SELECT $1::text, $2::bigint, $3::text, $4::bigint, $5::text FROM claim";

// Settling a submission whose commit went unanswered, on another connection. The fence
// takes the submission's id: it waits while the insert still holds it uncommitted, and
// once committed, the insert can no longer store anything, even were it still to reach
// the server. Then the claim is read anew: a result id on it means the result is stored;
// otherwise a row with that result id is another submission's.
constexpr const char* FENCE_NAME = "talmeric_result_fence";
constexpr const char* FENCE =
    "INSERT INTO result_submissions(submission) VALUES($1) ON CONFLICT(submission) DO NOTHING";
constexpr const char* SETTLED_NAME = "talmeric_result_settled";
constexpr const char* SETTLED =
    "SELECT result_id IS NOT NULL, EXISTS(SELECT 1 FROM results WHERE id = $2::text)"
    " FROM result_submissions WHERE submission = $1";

// Submission ids are kept this long; the longest a submission's statement can reach the
// server after it was sent is the store's limit (tcp_user_timeout).
constexpr const char* FORGET_SUBMISSIONS =
    "DELETE FROM result_submissions WHERE recorded_at < now() - interval '10 minutes'";

// How long settling may go on past the submission's deadline when it used all of it.
constexpr std::chrono::milliseconds SETTLE_GRACE{2000};
// The pause between attempts to reach the database while settling.
constexpr std::chrono::milliseconds SETTLE_PAUSE{50};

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
                     prepare_until(connection, FENCE_NAME, FENCE, deadline) &&
                     prepare_until(connection, SETTLED_NAME, SETTLED, deadline) &&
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
  const std::string submission = random_hex_id();
  if (submission.empty()) return store_outcome::failed;
  clock::time_point deadline = clock::now() + config_.timeout;
  PGconn* connection = pool_.acquire(deadline);
  if (connection == nullptr) return store_outcome::failed;

  const char* values[] = {result.id.c_str(), at.c_str(),       result.processor_model.c_str(),
                          score.c_str(),     document.c_str(), submission.c_str()};
  // Once sent, the statement commits on the server unless it fails there: only the
  // server's answer tells which, and without one the outcome is unknown. Past the
  // deadline the statement is cancelled and its outcome still read.
  std::optional<store_outcome> outcome;
  bool ok = PQsendQueryPrepared(connection, INSERT_NAME, 6, values, nullptr, nullptr, 0) == 1;
  const postgres_result inserted =
      ok ? next_result_or_cancel(connection, deadline, ok) : postgres_result();
  if (ok && server_error(inserted.get())) {
    const char* state = PQresultErrorField(inserted.get(), PG_DIAG_SQLSTATE);
    outcome = std::strcmp(state, UNIQUE_VIOLATION) == 0 ? store_outcome::duplicate_id
                                                        : store_outcome::failed;
    // Read on to the end of its results, so that the connection can be used again.
    if (next_result_or_cancel(connection, deadline, ok)) ok = false;
  } else if (ok && inserted && PQresultStatus(inserted.get()) == PGRES_COMMAND_OK) {
    // The end of the statement's results comes once it is committed; an error instead
    // is the commit's.
    const postgres_result after = next_result_or_cancel(connection, deadline, ok);
    if (ok && !after) {
      // No row when the submission was fenced off: never so for one still waited for.
      outcome = std::strcmp(PQcmdTuples(inserted.get()), "1") == 0 ? store_outcome::stored
                                                                   : store_outcome::failed;
    } else {
      if (ok && server_error(after.get())) outcome = store_outcome::failed;
      ok = false;
    }
  } else {
    ok = false;
  }
  const bool healthy = ok && PQstatus(connection) == CONNECTION_OK;
  if (outcome == store_outcome::stored && clock::now() >= next_forget_.load()) {
    next_forget_ = clock::now() + std::chrono::minutes(1);
    run_until(connection, FORGET_SUBMISSIONS, deadline);
  }
  if (!healthy) pool_.note_error(connection);
  pool_.release(connection, healthy);
  if (outcome) return *outcome;
  return settle(result.id, submission, std::max(deadline, clock::now() + SETTLE_GRACE));
}

// The commit of a submission went unanswered: settled on a new connection by fencing its
// id off; still unknown when the database cannot be reached by the deadline.
store_outcome postgres_results_store::settle(const std::string& id, const std::string& submission,
                                             clock::time_point deadline) {
  for (;;) {
    if (PGconn* connection = pool_.acquire(deadline)) {
      std::optional<store_outcome> settled;
      bool ok = PQenterPipelineMode(connection) == 1;
      const char* fence[] = {submission.c_str()};
      const char* read[] = {submission.c_str(), id.c_str()};
      ok = ok && PQsendQueryPrepared(connection, FENCE_NAME, 1, fence, nullptr, nullptr, 0) &&
           PQsendQueryPrepared(connection, SETTLED_NAME, 2, read, nullptr, nullptr, 0) &&
           PQpipelineSync(connection);
      postgres_result fenced;
      postgres_result row;
      if (ok) fenced = next_result(connection, deadline, ok);
      ok = ok && fenced && PQresultStatus(fenced.get()) == PGRES_COMMAND_OK &&
           !next_result(connection, deadline, ok) && ok;
      if (ok) row = next_result(connection, deadline, ok);
      ok = ok && row && PQresultStatus(row.get()) == PGRES_TUPLES_OK && PQntuples(row.get()) == 1 &&
           !next_result(connection, deadline, ok) && ok;
      // Only a committed fence makes "not stored" final.
      postgres_result sync;
      if (ok) sync = next_result(connection, deadline, ok);
      ok = ok && sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC &&
           PQexitPipelineMode(connection) == 1;
      if (ok) {
        const bool stored = PQgetvalue(row.get(), 0, 0)[0] == 't';
        const bool taken = PQgetvalue(row.get(), 0, 1)[0] == 't';
        settled = stored ? store_outcome::stored
                         : (taken ? store_outcome::duplicate_id : store_outcome::failed);
      }
      if (!settled) pool_.note_error(connection);
      pool_.release(connection, settled.has_value());
      if (settled) return *settled;
    }
    if (clock::now() + SETTLE_PAUSE >= deadline) return store_outcome::unknown;
    std::this_thread::sleep_for(SETTLE_PAUSE);
  }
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
