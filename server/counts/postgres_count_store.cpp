#include "server/counts/postgres_count_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <numeric>
#include <regex>

namespace talmeric::service {

namespace {

using clock = std::chrono::steady_clock;

// Concurrent first connections of several instances must not race on CREATE TABLE, so
// the tables are made under a transaction-wide advisory lock.
constexpr const char* SCHEMA =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(3500135001);"
    "CREATE TABLE IF NOT EXISTS daily_uses("
    "  id TEXT NOT NULL, day TEXT NOT NULL, uses BIGINT NOT NULL, PRIMARY KEY(id, day));"
    "CREATE TABLE IF NOT EXISTS total_uses("
    "  id TEXT NOT NULL PRIMARY KEY, uses BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS count_requests("
    "  request_id TEXT NOT NULL PRIMARY KEY, today BIGINT, total BIGINT,"
    "  recorded_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS count_requests_recorded_at ON count_requests(recorded_at);"
    "COMMIT;";

// A use with the front's request id takes two statements. The first claims the id; should
// another transaction hold it uncommitted, it waits for that one's end. The second counts
// the use only when the claim is this transaction's own (its row has no counts yet) and
// notes the counts on it; otherwise it answers the counts noted when the id was first
// counted. The last SELECT reads the snapshot from before the statement's own changes, so
// it sees only an earlier transaction's counts.
constexpr const char* CLAIM_NAME = "talmeric_claim";
constexpr const char* CLAIM =
    "INSERT INTO count_requests(request_id) VALUES($1) ON CONFLICT(request_id) DO NOTHING";
constexpr const char* BUMP_ONCE_NAME = "talmeric_bump_once";
constexpr const char* BUMP_ONCE =
    "WITH fresh AS (SELECT 1 FROM count_requests WHERE request_id = $3 AND total IS NULL),"
    " day AS ("
    "  INSERT INTO daily_uses(id, day, uses) SELECT $1, $2, 1 FROM fresh"
    "  ON CONFLICT(id, day) DO UPDATE SET uses = daily_uses.uses + 1 RETURNING uses),"
    " total AS ("
    "  INSERT INTO total_uses(id, uses) SELECT $1, 1 FROM fresh"
    "  ON CONFLICT(id) DO UPDATE SET uses = total_uses.uses + 1 RETURNING uses),"
    " noted AS ("
    "  UPDATE count_requests SET today = day.uses, total = total.uses FROM day, total"
    "  WHERE request_id = $3 RETURNING count_requests.today, count_requests.total)"
    " SELECT today, total FROM noted"
    " UNION ALL SELECT today, total FROM count_requests"
    "  WHERE request_id = $3 AND total IS NOT NULL";

// Request ids are kept this long: the front sends a request to a second instance within
// seconds of the first (deploy/README.md), never minutes later.
constexpr const char* FORGET_REQUESTS =
    "DELETE FROM count_requests WHERE recorded_at < now() - interval '10 minutes'";

// Both upserts of one use in one statement; each locks the row it bumps, so concurrent
// instances lose no use at the default isolation level.
constexpr const char* BUMP_NAME = "talmeric_bump";
constexpr const char* BUMP =
    "WITH day AS ("
    "  INSERT INTO daily_uses(id, day, uses) VALUES($1, $2, 1)"
    "  ON CONFLICT(id, day) DO UPDATE SET uses = daily_uses.uses + 1 RETURNING uses),"
    " total AS ("
    "  INSERT INTO total_uses(id, uses) VALUES($1, 1)"
    "  ON CONFLICT(id) DO UPDATE SET uses = total_uses.uses + 1 RETURNING uses)"
    " SELECT day.uses, total.uses FROM day, total";

// Counts the batch in the order given, pipelined: every statement up to the sync point
// runs in one implicit transaction, committed at the sync. Empty on any failure, after
// which the connection is not reused.
std::optional<std::vector<use_counts>> run_batch(PGconn* connection,
                                                 std::span<const use_request> uses,
                                                 clock::time_point deadline) {
  // Should the deadline pass, the batch is cancelled and its outcome still read: what is
  // answered is what the server did.
  if (!PQenterPipelineMode(connection)) return std::nullopt;
  for (const use_request& use : uses) {
    if (use.request_id.empty()) {
      const char* values[] = {use.id.c_str(), use.day.c_str()};
      if (!PQsendQueryPrepared(connection, BUMP_NAME, 2, values, nullptr, nullptr, 0)) {
        return std::nullopt;
      }
      continue;
    }
    const char* claim[] = {use.request_id.c_str()};
    const char* values[] = {use.id.c_str(), use.day.c_str(), use.request_id.c_str()};
    if (!PQsendQueryPrepared(connection, CLAIM_NAME, 1, claim, nullptr, nullptr, 0) ||
        !PQsendQueryPrepared(connection, BUMP_ONCE_NAME, 3, values, nullptr, nullptr, 0)) {
      return std::nullopt;
    }
  }
  if (!PQpipelineSync(connection)) return std::nullopt;

  std::vector<use_counts> counts;
  counts.reserve(uses.size());
  bool ok = true;
  for (const use_request& use : uses) {
    if (!use.request_id.empty()) {
      const postgres_result claimed = next_result_or_cancel(connection, deadline, ok);
      if (!ok || !claimed || PQresultStatus(claimed.get()) != PGRES_COMMAND_OK) return std::nullopt;
      if (next_result_or_cancel(connection, deadline, ok) || !ok) return std::nullopt;
    }
    const postgres_result result = next_result_or_cancel(connection, deadline, ok);
    if (!ok || !result || PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
        PQntuples(result.get()) != 1) {
      return std::nullopt;
    }
    const auto today = integer_value(result.get(), 0, 0);
    const auto total = integer_value(result.get(), 0, 1);
    if (!today || !total) return std::nullopt;
    counts.push_back({*today, *total});
    // The end of this statement's results.
    if (next_result_or_cancel(connection, deadline, ok) || !ok) return std::nullopt;
  }
  const postgres_result sync = next_result_or_cancel(connection, deadline, ok);
  if (!ok || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return std::nullopt;
  if (!PQexitPipelineMode(connection)) return std::nullopt;
  return counts;
}

}  // namespace

std::string redact_database_url(const std::string& url) {
  std::string redacted = url;
  // postgresql://user:password@host/...
  if (const std::size_t scheme = redacted.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = redacted.find_first_of("/?", start);
    const std::size_t at = redacted.rfind('@', end == std::string::npos ? redacted.npos : end);
    if (at != std::string::npos && at > start) {
      const std::size_t colon = redacted.find(':', start);
      if (colon != std::string::npos && colon < at) {
        redacted.replace(colon + 1, at - colon - 1, "***");
      }
    }
  }
  // ?password=... in a URL, password=... in a key=value string.
  static const std::regex parameter(R"((^|[?&\s])(password\s*=\s*)('[^']*'|[^&\s]*))");
  return std::regex_replace(redacted, parameter, "$1$2***");
}

std::unique_ptr<postgres_count_store> postgres_count_store::open(settings config,
                                                                 std::string& error) {
  if (!postgres_connections::valid_url(config.url, error)) return nullptr;
  std::unique_ptr<postgres_count_store> store(new postgres_count_store(std::move(config)));
  // A first connection now, so that the log tells at start-up whether the server is up.
  if (PGconn* first = store->pool_.acquire(clock::now() + store->config_.timeout)) {
    store->pool_.release(first, true);
  }
  return store;
}

postgres_count_store::postgres_count_store(settings config)
    : config_(std::move(config)),
      pool_({config_.url, config_.connections, config_.retry_pause, config_.timeout,
             metrics::store::counts},
            [](PGconn* connection, clock::time_point deadline) {
              return run_until(connection, SCHEMA, deadline) &&
                     prepare_until(connection, BUMP_NAME, BUMP, deadline) &&
                     prepare_until(connection, CLAIM_NAME, CLAIM, deadline) &&
                     prepare_until(connection, BUMP_ONCE_NAME, BUMP_ONCE, deadline);
            }) {}

postgres_count_store::~postgres_count_store() = default;

std::string postgres_count_store::last_error() {
  return pool_.last_error();
}

bool postgres_count_store::answers() {
  PGconn* connection = pool_.acquire(clock::now() + config_.timeout);
  if (connection == nullptr) return false;
  pool_.release(connection, true);
  return true;
}

std::optional<std::vector<use_counts>> postgres_count_store::record_uses(
    std::span<const use_request> uses) {
  if (uses.empty()) return std::vector<use_counts>{};
  const clock::time_point deadline = clock::now() + config_.timeout;

  // Uses go to the database grouped by id (keeping their order within an id), so that
  // concurrent batches lock the rows of different ids in the same order.
  std::vector<std::size_t> order(uses.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return uses[a].id < uses[b].id; });
  std::vector<use_request> sorted;
  sorted.reserve(uses.size());
  for (const std::size_t i : order) sorted.push_back(uses[i]);

  PGconn* connection = pool_.acquire(deadline);
  if (connection == nullptr) return std::nullopt;
  const std::optional<std::vector<use_counts>> counted = run_batch(connection, sorted, deadline);
  // Request ids past their keeping time are dropped once a minute, on a connection known
  // to work.
  if (counted && clock::now() >= next_forget_.load()) {
    next_forget_ = clock::now() + std::chrono::minutes(1);
    run_until(connection, FORGET_REQUESTS, deadline);
  }
  if (!counted) pool_.note_error(connection);
  pool_.release(connection, counted.has_value());
  if (!counted) return std::nullopt;

  std::vector<use_counts> counts(uses.size());
  for (std::size_t i = 0; i < order.size(); ++i) counts[order[i]] = (*counted)[i];
  return counts;
}

}  // namespace talmeric::service
