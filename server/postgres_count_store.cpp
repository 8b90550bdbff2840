#include "server/postgres_count_store.h"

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
    "COMMIT;";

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
  if (!PQenterPipelineMode(connection)) return std::nullopt;
  for (const use_request& use : uses) {
    const char* values[] = {use.id.c_str(), use.day.c_str()};
    if (!PQsendQueryPrepared(connection, BUMP_NAME, 2, values, nullptr, nullptr, 0)) {
      return std::nullopt;
    }
  }
  if (!PQpipelineSync(connection)) return std::nullopt;

  std::vector<use_counts> counts;
  counts.reserve(uses.size());
  bool ok = true;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const postgres_result result = next_result(connection, deadline, ok);
    if (!ok || !result || PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
        PQntuples(result.get()) != 1) {
      return std::nullopt;
    }
    const auto today = integer_value(result.get(), 0, 0);
    const auto total = integer_value(result.get(), 0, 1);
    if (!today || !total) return std::nullopt;
    counts.push_back({*today, *total});
    // The end of this statement's results.
    if (next_result(connection, deadline, ok) || !ok) return std::nullopt;
  }
  const postgres_result sync = next_result(connection, deadline, ok);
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
      pool_({config_.url, config_.connections, config_.retry_pause}, [](PGconn* connection) {
        const postgres_result schema(PQexec(connection, SCHEMA));
        const postgres_result prepared(PQprepare(connection, BUMP_NAME, BUMP, 2, nullptr));
        return PQresultStatus(schema.get()) == PGRES_COMMAND_OK &&
               PQresultStatus(prepared.get()) == PGRES_COMMAND_OK;
      }) {}

postgres_count_store::~postgres_count_store() = default;

std::string postgres_count_store::last_error() {
  return pool_.last_error();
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
  if (!counted) pool_.note_error(connection);
  pool_.release(connection, counted.has_value());
  if (!counted) return std::nullopt;

  std::vector<use_counts> counts(uses.size());
  for (std::size_t i = 0; i < order.size(); ++i) counts[order[i]] = (*counted)[i];
  return counts;
}

}  // namespace talmeric::service
