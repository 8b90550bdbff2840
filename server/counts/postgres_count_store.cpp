#include "server/counts/postgres_count_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <numeric>
#include <regex>
#include <string_view>
#include <thread>

#include "server/storage/random_id.h"

namespace talmeric::service {

namespace {

using clock = std::chrono::steady_clock;

// Concurrent first connections of several instances must not race on CREATE TABLE, so
// the tables are made under a transaction-wide advisory lock. A count_requests made
// before it had the column fenced gets it.
constexpr const char* SCHEMA =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(3500135001);"
    "CREATE TABLE IF NOT EXISTS daily_uses("
    "  id TEXT NOT NULL, day TEXT NOT NULL, uses BIGINT NOT NULL, PRIMARY KEY(id, day));"
    "CREATE TABLE IF NOT EXISTS total_uses("
    "  id TEXT NOT NULL PRIMARY KEY, uses BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS count_requests("
    "  request_id TEXT NOT NULL PRIMARY KEY, today BIGINT, total BIGINT,"
    "  recorded_at TIMESTAMPTZ NOT NULL DEFAULT now(),"
    "  fenced TEXT[] NOT NULL DEFAULT '{}');"
    "DO $$ BEGIN"
    "  IF NOT EXISTS (SELECT 1 FROM pg_attribute"
    "    WHERE attrelid = 'count_requests'::regclass AND attname = 'fenced'"
    "      AND NOT attisdropped) THEN"
    "    ALTER TABLE count_requests ADD COLUMN fenced TEXT[] NOT NULL DEFAULT '{}';"
    "  END IF;"
    " END $$;"
    "CREATE INDEX IF NOT EXISTS count_requests_recorded_at ON count_requests(recorded_at);"
    "COMMIT;";

// Every use has a request id, the front's or one made here. A use with the front's id
// takes two statements. The first claims the id; should another transaction hold it
// uncommitted, it waits for that one's end. The second counts the use only when the id's row has no
// counts yet and its batch ($4) is not fenced off on it (see FENCE), and notes the counts on it;
// otherwise it answers the counts noted when the id was first counted. The last SELECT
// reads the snapshot from before the statement's own changes, so it sees only an earlier
// transaction's counts.
constexpr const char* CLAIM_NAME = "talmeric_claim";
constexpr const char* CLAIM =
    "INSERT INTO count_requests(request_id) VALUES($1) ON CONFLICT(request_id) DO NOTHING";
constexpr const char* BUMP_ONCE_NAME = "talmeric_bump_once";
constexpr const char* BUMP_ONCE =
    "WITH fresh AS (SELECT 1 FROM count_requests"
    "  WHERE request_id = $3 AND total IS NULL AND NOT ($4::text = ANY(fenced))),"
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

// A use with an id made here is the only one with its id: it takes one statement, which
// counts it and records its id with the counts, unless its id is recorded already (a
// fence, below, came first). Should a fence hold the id uncommitted, the insert waits for
// it, and fails once it commits: the batch is then rolled back.
constexpr const char* BUMP_NEW_NAME = "talmeric_bump_new";
constexpr const char* BUMP_NEW =
    "WITH fresh AS (SELECT 1 WHERE NOT EXISTS ("
    "  SELECT 1 FROM count_requests WHERE request_id = $3)),"
    " day AS ("
    "  INSERT INTO daily_uses(id, day, uses) SELECT $1, $2, 1 FROM fresh"
    "  ON CONFLICT(id, day) DO UPDATE SET uses = daily_uses.uses + 1 RETURNING uses),"
    " total AS ("
    "  INSERT INTO total_uses(id, uses) SELECT $1, 1 FROM fresh"
    "  ON CONFLICT(id) DO UPDATE SET uses = total_uses.uses + 1 RETURNING uses)"
    " INSERT INTO count_requests(request_id, today, total)"
    " SELECT $3, day.uses, total.uses FROM day, total RETURNING today, total";

// Settling a batch whose commit went unanswered, on another connection. The fence takes
// the id's row: it waits while the batch still holds it uncommitted, and once it is
// committed, the batch ($2) can no longer count on it, even were its statements still to
// reach the server. A later request with the same id (the front's retry) is another
// batch: it counts. Then the row is read anew: counts on it mean the use is counted.
constexpr const char* FENCE_NAME = "talmeric_fence";
constexpr const char* FENCE =
    "INSERT INTO count_requests(request_id, fenced) VALUES($1, ARRAY[$2::text])"
    " ON CONFLICT(request_id) DO UPDATE SET fenced = count_requests.fenced || $2::text"
    " WHERE count_requests.total IS NULL";
constexpr const char* READ_NAME = "talmeric_read_request";
constexpr const char* READ = "SELECT today, total FROM count_requests WHERE request_id = $1";

// Request ids are kept this long: the front sends a request to a second instance within
// seconds of the first (deploy/README.md), never minutes later.
constexpr const char* FORGET_REQUESTS =
    "DELETE FROM count_requests WHERE recorded_at < now() - interval '10 minutes'";

// The ids the service makes for uses the front named not: a ':' is in none the front
// sends (nginx's are 32 hex digits; the service takes letters, digits and '-' only).
constexpr std::string_view OWN_ID_PREFIX = "s:";

bool own_id(const use_request& use) {
  return use.request_id.starts_with(OWN_ID_PREFIX);
}

// How long settling may go on past the batch's deadline when the batch used all of it.
constexpr std::chrono::milliseconds SETTLE_GRACE{2000};
// The pause between attempts to reach the database while settling.
constexpr std::chrono::milliseconds SETTLE_PAUSE{50};

enum class batch_end { committed, not_committed, unknown };

struct batch_run {
  batch_end end = batch_end::not_committed;
  std::vector<use_counts> counts;
};

// Counts the batch in the order given, pipelined: every statement up to the sync point
// runs in one implicit transaction, committed at the sync. Whether it committed is known
// unless the answer broke off after the sync was sent without an error for one of its
// statements (which aborts the transaction).
batch_run run_batch(PGconn* connection, std::span<const use_request> uses, const std::string& batch,
                    clock::time_point deadline) {
  // Should the deadline pass, the batch is cancelled and its outcome still read: what is
  // answered is what the server did.
  batch_run run;
  if (!PQenterPipelineMode(connection)) return run;
  for (const use_request& use : uses) {
    const char* claim[] = {use.request_id.c_str()};
    const char* values[] = {use.id.c_str(), use.day.c_str(), use.request_id.c_str(), batch.c_str()};
    // Without the sync nothing commits: the server rolls the statements back when the
    // connection is closed.
    const bool sent =
        own_id(use)
            ? PQsendQueryPrepared(connection, BUMP_NEW_NAME, 3, values, nullptr, nullptr, 0)
            : PQsendQueryPrepared(connection, CLAIM_NAME, 1, claim, nullptr, nullptr, 0) &&
                  PQsendQueryPrepared(connection, BUMP_ONCE_NAME, 4, values, nullptr, nullptr, 0);
    if (!sent) return run;
  }
  run.end = batch_end::unknown;
  if (!PQpipelineSync(connection)) return run;

  // From here on the server commits at the sync unless a statement fails.
  const auto failed = [](const postgres_result& result) { return server_error(result.get()); };
  run.counts.reserve(uses.size());
  bool ok = true;
  for (const use_request& use : uses) {
    if (!own_id(use)) {
      const postgres_result claimed = next_result_or_cancel(connection, deadline, ok);
      if (failed(claimed)) run.end = batch_end::not_committed;
      if (!ok || !claimed || PQresultStatus(claimed.get()) != PGRES_COMMAND_OK) return run;
      if (next_result_or_cancel(connection, deadline, ok) || !ok) return run;
    }
    const postgres_result result = next_result_or_cancel(connection, deadline, ok);
    if (failed(result)) run.end = batch_end::not_committed;
    if (!ok || !result || PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
        PQntuples(result.get()) != 1) {
      return run;
    }
    const auto today = integer_value(result.get(), 0, 0);
    const auto total = integer_value(result.get(), 0, 1);
    if (!today || !total) return run;
    run.counts.push_back({*today, *total});
    // The end of this statement's results.
    if (next_result_or_cancel(connection, deadline, ok) || !ok) return run;
  }
  const postgres_result sync = next_result_or_cancel(connection, deadline, ok);
  if (!ok || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return run;
  run.end = batch_end::committed;
  if (!PQexitPipelineMode(connection)) run.end = batch_end::unknown;
  return run;
}

// Fences each use's request id off from batch and reads what is recorded under it, in one
// transaction. Empty unless all of it, commit included, was answered.
std::optional<std::vector<use_outcome>> fence_and_read(PGconn* connection,
                                                       std::span<const use_request> uses,
                                                       const std::string& batch,
                                                       clock::time_point deadline) {
  if (!PQenterPipelineMode(connection)) return std::nullopt;
  for (const use_request& use : uses) {
    const char* fence[] = {use.request_id.c_str(), batch.c_str()};
    const char* read[] = {use.request_id.c_str()};
    if (!PQsendQueryPrepared(connection, FENCE_NAME, 2, fence, nullptr, nullptr, 0) ||
        !PQsendQueryPrepared(connection, READ_NAME, 1, read, nullptr, nullptr, 0)) {
      return std::nullopt;
    }
  }
  if (!PQpipelineSync(connection)) return std::nullopt;
  std::vector<use_outcome> outcomes(uses.size());
  bool ok = true;
  for (use_outcome& outcome : outcomes) {
    const postgres_result fenced = next_result(connection, deadline, ok);
    if (!ok || !fenced || PQresultStatus(fenced.get()) != PGRES_COMMAND_OK) return std::nullopt;
    if (next_result(connection, deadline, ok) || !ok) return std::nullopt;
    const postgres_result row = next_result(connection, deadline, ok);
    if (!ok || !row || PQresultStatus(row.get()) != PGRES_TUPLES_OK || PQntuples(row.get()) != 1) {
      return std::nullopt;
    }
    const auto today = integer_value(row.get(), 0, 0);
    const auto total = integer_value(row.get(), 0, 1);
    if (today && total) outcome.counts = use_counts{*today, *total};
    if (next_result(connection, deadline, ok) || !ok) return std::nullopt;
  }
  // Only a committed fence makes "not counted" final.
  const postgres_result sync = next_result(connection, deadline, ok);
  if (!ok || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC ||
      !PQexitPipelineMode(connection)) {
    return std::nullopt;
  }
  return outcomes;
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
                     prepare_until(connection, CLAIM_NAME, CLAIM, deadline) &&
                     prepare_until(connection, BUMP_NEW_NAME, BUMP_NEW, deadline) &&
                     prepare_until(connection, BUMP_ONCE_NAME, BUMP_ONCE, deadline) &&
                     prepare_until(connection, FENCE_NAME, FENCE, deadline) &&
                     prepare_until(connection, READ_NAME, READ, deadline);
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
  std::vector<use_outcome> outcomes = record_batch(uses);
  std::vector<use_counts> counts;
  counts.reserve(outcomes.size());
  for (use_outcome& outcome : outcomes) {
    if (!outcome.counts) return std::nullopt;
    counts.push_back(*outcome.counts);
  }
  return counts;
}

std::vector<use_outcome> postgres_count_store::record_batch(std::span<const use_request> uses) {
  std::vector<use_outcome> outcomes(uses.size());
  if (uses.empty()) return outcomes;
  clock::time_point deadline = clock::now() + config_.timeout;

  // Uses go to the database grouped by id (keeping their order within an id), so that
  // concurrent batches lock the rows of different ids in the same order. Each carries a
  // request id, so that its outcome can be learnt should the commit go unanswered.
  std::vector<std::size_t> order(uses.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return uses[a].id < uses[b].id; });
  std::vector<use_request> sorted;
  sorted.reserve(uses.size());
  for (const std::size_t i : order) {
    sorted.push_back(uses[i]);
    if (sorted.back().request_id.empty()) {
      const std::string own = random_hex_id();
      if (own.empty()) return outcomes;
      sorted.back().request_id = std::string(OWN_ID_PREFIX) + own;
    }
  }
  const std::string batch = random_hex_id();
  if (batch.empty()) return outcomes;

  PGconn* connection = pool_.acquire(deadline);
  if (connection == nullptr) return outcomes;
  const batch_run run = run_batch(connection, sorted, batch, deadline);
  const bool committed = run.end == batch_end::committed && run.counts.size() == uses.size();
  // Request ids past their keeping time are dropped once a minute, on a connection known
  // to work.
  if (committed && clock::now() >= next_forget_.load()) {
    next_forget_ = clock::now() + std::chrono::minutes(1);
    run_until(connection, FORGET_REQUESTS, deadline);
  }
  if (!committed) pool_.note_error(connection);
  pool_.release(connection, committed);

  std::vector<use_outcome> sorted_outcomes(uses.size());
  if (committed) {
    for (std::size_t i = 0; i < uses.size(); ++i) sorted_outcomes[i].counts = run.counts[i];
  } else if (run.end == batch_end::unknown) {
    sorted_outcomes = settle(sorted, batch, std::max(deadline, clock::now() + SETTLE_GRACE));
  }
  for (std::size_t i = 0; i < order.size(); ++i) outcomes[order[i]] = sorted_outcomes[i];
  return outcomes;
}

// The commit of batch went unanswered: the connection broke after the sync went out, or
// the deadline passed without an outcome. Each use is settled on a new connection by
// fencing its id off from the batch; a use that is still unknown by the deadline (the
// database cannot be reached) is told so.
std::vector<use_outcome> postgres_count_store::settle(std::span<const use_request> uses,
                                                      const std::string& batch,
                                                      clock::time_point deadline) {
  for (;;) {
    if (PGconn* connection = pool_.acquire(deadline)) {
      std::optional<std::vector<use_outcome>> settled =
          fence_and_read(connection, uses, batch, deadline);
      if (!settled) pool_.note_error(connection);
      pool_.release(connection, settled.has_value());
      if (settled) return std::move(*settled);
    }
    if (clock::now() + SETTLE_PAUSE >= deadline) break;
    std::this_thread::sleep_for(SETTLE_PAUSE);
  }
  std::vector<use_outcome> unknown(uses.size());
  for (use_outcome& outcome : unknown) outcome.unknown = true;
  return unknown;
}

}  // namespace talmeric::service
