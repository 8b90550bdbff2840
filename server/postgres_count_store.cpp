#include "server/postgres_count_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <numeric>
#include <regex>
#include <string_view>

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

struct result_deleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using result_ptr = std::unique_ptr<PGresult, result_deleter>;

int remaining_ms(clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Sends what is queued and reads until a result can be taken without blocking. False on a
// broken connection or at the deadline.
bool wait_for_result(PGconn* connection, clock::time_point deadline) {
  for (;;) {
    const int flushed = PQflush(connection);
    if (flushed < 0) return false;
    if (flushed == 0 && !PQisBusy(connection)) return true;
    pollfd ready{PQsocket(connection), static_cast<short>(POLLIN | (flushed ? POLLOUT : 0)), 0};
    const int left = remaining_ms(deadline);
    if (left == 0 || poll(&ready, 1, left) <= 0) return false;
    if ((ready.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(connection)) {
      return false;
    }
  }
}

result_ptr next_result(PGconn* connection, clock::time_point deadline, bool& ok) {
  ok = wait_for_result(connection, deadline);
  return result_ptr(ok ? PQgetResult(connection) : nullptr);
}

std::optional<std::int64_t> integer(const PGresult* result, int column) {
  if (PQgetisnull(result, 0, column)) return std::nullopt;
  const std::string_view text(PQgetvalue(result, 0, column));
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return text.empty() ? std::nullopt : std::optional(value);
}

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
    const result_ptr result = next_result(connection, deadline, ok);
    if (!ok || !result || PQresultStatus(result.get()) != PGRES_TUPLES_OK ||
        PQntuples(result.get()) != 1) {
      return std::nullopt;
    }
    const auto today = integer(result.get(), 0);
    const auto total = integer(result.get(), 1);
    if (!today || !total) return std::nullopt;
    counts.push_back({*today, *total});
    // The end of this statement's results.
    if (next_result(connection, deadline, ok) || !ok) return std::nullopt;
  }
  const result_ptr sync = next_result(connection, deadline, ok);
  if (!ok || !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) return std::nullopt;
  if (!PQexitPipelineMode(connection)) return std::nullopt;
  return counts;
}

std::string connection_error(PGconn* connection) {
  std::string message = connection ? PQerrorMessage(connection) : "out of memory";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (c == '\n') c = ' ';
  }
  return message;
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
  char* parse_error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(config.url.c_str(), &parse_error);
  if (parsed == nullptr) {
    error = parse_error ? parse_error : "malformed database URL";
    while (!error.empty() && error.back() == '\n') error.pop_back();
    PQfreemem(parse_error);
    return nullptr;
  }
  PQconninfoFree(parsed);
  if (config.connections == 0) config.connections = 1;
  std::unique_ptr<postgres_count_store> store(new postgres_count_store(std::move(config)));
  if (PGconn* first = store->connect()) store->release(first, true);
  return store;
}

postgres_count_store::~postgres_count_store() {
  for (PGconn* connection : idle_) PQfinish(connection);
}

std::string postgres_count_store::last_error() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

PGconn* postgres_count_store::connect() {
  // The URL first; the settings after it take precedence over the same ones in it.
  const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {config_.url.c_str(), "3", "talmeric-service", nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  std::string failure;
  if (PQstatus(connection) != CONNECTION_OK) {
    failure = connection_error(connection);
  } else {
    // "relation already exists" and the like are not for our standard error.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    const result_ptr schema(PQexec(connection, SCHEMA));
    const result_ptr prepared(PQprepare(connection, BUMP_NAME, BUMP, 2, nullptr));
    if (PQresultStatus(schema.get()) != PGRES_COMMAND_OK ||
        PQresultStatus(prepared.get()) != PGRES_COMMAND_OK ||
        PQsetnonblocking(connection, 1) != 0) {
      failure = connection_error(connection);
    }
  }
  if (failure.empty()) return connection;
  PQfinish(connection);
  std::lock_guard lock(mutex_);
  last_error_ = failure;
  next_attempt_ = clock::now() + config_.retry_pause;
  return nullptr;
}

PGconn* postgres_count_store::acquire(clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      PGconn* connection = idle_.back();
      idle_.pop_back();
      return connection;
    }
    if (open_ < config_.connections) {
      if (clock::now() < next_attempt_) return nullptr;  // down a moment ago: fail fast
      ++open_;
      lock.unlock();
      PGconn* connection = connect();
      if (connection == nullptr) {
        lock.lock();
        --open_;
        returned_.notify_one();
      }
      return connection;
    }
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout) return nullptr;
  }
}

void postgres_count_store::release(PGconn* connection, bool healthy) {
  std::vector<PGconn*> dropped;
  {
    std::lock_guard lock(mutex_);
    if (healthy) {
      idle_.push_back(connection);
      // A connection opened outside acquire() (the first one) joins the count here.
      if (idle_.size() > open_) open_ = idle_.size();
    } else {
      // The server may have gone away under every connection kept: they are opened anew
      // rather than each failing a batch of its own first.
      dropped.swap(idle_);
      dropped.push_back(connection);
      open_ -= dropped.size();
    }
  }
  returned_.notify_all();
  for (PGconn* broken : dropped) PQfinish(broken);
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

  PGconn* connection = acquire(deadline);
  if (connection == nullptr) return std::nullopt;
  const std::optional<std::vector<use_counts>> counted = run_batch(connection, sorted, deadline);
  if (!counted) {
    std::lock_guard lock(mutex_);
    last_error_ = connection_error(connection);
  }
  release(connection, counted.has_value());
  if (!counted) return std::nullopt;

  std::vector<use_counts> counts(uses.size());
  for (std::size_t i = 0; i < order.size(); ++i) counts[order[i]] = (*counted)[i];
  return counts;
}

}  // namespace talmeric::service
