#include "server/storage/postgres_connections.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace talmeric::service {

namespace {

using clock = postgres_connections::clock;

int remaining_ms(clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

}  // namespace

void postgres_result_deleter::operator()(pg_result* result) const {
  PQclear(result);
}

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

postgres_result next_result(PGconn* connection, clock::time_point deadline, bool& ok) {
  ok = wait_for_result(connection, deadline);
  return postgres_result(ok ? PQgetResult(connection) : nullptr);
}

namespace {

// How long the outcome of a cancelled statement is awaited.
constexpr std::chrono::milliseconds CANCEL_GRACE{1500};

void cancel_statement(PGconn* connection) {
  PGcancel* cancel = PQgetCancel(connection);
  if (cancel == nullptr) return;
  char error[256];
  PQcancel(cancel, error, sizeof error);
  PQfreeCancel(cancel);
}

}  // namespace

postgres_result next_result_or_cancel(PGconn* connection, clock::time_point& deadline, bool& ok) {
  ok = wait_for_result(connection, deadline);
  if (!ok && PQstatus(connection) == CONNECTION_OK && clock::now() >= deadline) {
    cancel_statement(connection);
    deadline = clock::now() + CANCEL_GRACE;
    ok = wait_for_result(connection, deadline);
  }
  return postgres_result(ok ? PQgetResult(connection) : nullptr);
}

namespace {

// Reads every result of what was sent; true when none is an error.
bool all_succeeded(PGconn* connection, clock::time_point deadline) {
  bool succeeded = true;
  for (;;) {
    bool ok = true;
    const postgres_result result = next_result_or_cancel(connection, deadline, ok);
    if (!ok) return false;
    if (!result) return succeeded;
    const ExecStatusType status = PQresultStatus(result.get());
    succeeded = succeeded && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
  }
}

}  // namespace

bool run_until(PGconn* connection, const char* sql, clock::time_point deadline) {
  return PQsendQuery(connection, sql) == 1 && all_succeeded(connection, deadline);
}

bool prepare_until(PGconn* connection, const char* name, const char* sql,
                   clock::time_point deadline) {
  return PQsendPrepare(connection, name, sql, 0, nullptr) == 1 &&
         all_succeeded(connection, deadline);
}

bool server_error(const PGresult* result) {
  return result != nullptr && PQresultStatus(result) == PGRES_FATAL_ERROR &&
         PQresultErrorField(result, PG_DIAG_SQLSTATE) != nullptr;
}

std::optional<std::int64_t> integer_value(const PGresult* result, int row, int column) {
  if (row >= PQntuples(result) || column >= PQnfields(result) || PQgetisnull(result, row, column)) {
    return std::nullopt;
  }
  const std::string_view text(PQgetvalue(result, row, column));
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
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

bool postgres_connections::valid_url(const std::string& url, std::string& error) {
  char* parse_error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &parse_error);
  if (parsed == nullptr) {
    error = parse_error ? parse_error : "malformed database URL";
    while (!error.empty() && error.back() == '\n') error.pop_back();
    PQfreemem(parse_error);
    return false;
  }
  PQconninfoFree(parsed);
  return true;
}

postgres_connections::postgres_connections(settings config, setup_step setup)
    : config_(std::move(config)), setup_(std::move(setup)) {
  if (config_.connections == 0) config_.connections = 1;
}

postgres_connections::~postgres_connections() {
  for (PGconn* connection : idle_) PQfinish(connection);
}

void postgres_connections::note_error(PGconn* connection) {
  std::string message = connection_error(connection);
  std::lock_guard lock(mutex_);
  last_error_ = std::move(message);
}

std::string postgres_connections::last_error() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

PGconn* postgres_connections::connect(clock::time_point deadline) {
  // The URL first; the settings after it take precedence over the same ones in it. Texts
  // go both ways as UTF-8, whatever the database's own encoding. The server ends a
  // statement, or a wait for a lock, before the store's own limit; unacknowledged sends
  // fail after the limit too.
  const long long limit = config_.limit.count();
  const std::string server_limits = "-c statement_timeout=" + std::to_string(limit * 4 / 5) +
                                    " -c lock_timeout=" + std::to_string(limit / 2);
  const std::string tcp_limit = std::to_string(limit);
  const char* keywords[] = {"dbname",
                            "connect_timeout",
                            "application_name",
                            "client_encoding",
                            "options",
                            "tcp_user_timeout",
                            nullptr};
  const char* values[] = {
      config_.url.c_str(), "3",    "talmeric-service", "UTF8", server_limits.c_str(),
      tcp_limit.c_str(),   nullptr};
  // Started and driven by hand, so that neither a server that does not answer nor the
  // setup's statements can hold the caller past its deadline.
  PGconn* connection = PQconnectStartParams(keywords, values, 1);
  std::string failure;
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  while (connection != nullptr && PQstatus(connection) != CONNECTION_BAD &&
         polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
    pollfd ready{PQsocket(connection),
                 static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int left = remaining_ms(deadline);
    if (left == 0 || poll(&ready, 1, left) <= 0) {
      failure = "no connection to the database within the time limit";
      break;
    }
    polling = PQconnectPoll(connection);
  }
  if (failure.empty() && (connection == nullptr || PQstatus(connection) != CONNECTION_OK)) {
    failure = connection_error(connection);
  }
  if (failure.empty()) {
    // "relation already exists" and the like are not for our standard error.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    if (PQsetnonblocking(connection, 1) != 0 || !setup_(connection, deadline)) {
      failure = connection_error(connection);
      if (failure.empty()) failure = "the database connection could not be set up in time";
    }
  }
  if (failure.empty()) {
    std::lock_guard lock(mutex_);
    if (std::exchange(broken_, false)) metrics::stores().reconnected(config_.figures);
    return connection;
  }
  PQfinish(connection);
  std::lock_guard lock(mutex_);
  broken_ = true;
  last_error_ = failure;
  next_attempt_ = clock::now() + config_.retry_pause;
  return nullptr;
}

namespace {

// A kept connection is idle: the server says nothing on it unless it is going away (a
// shutdown's notice, then the end of the connection). One it spoke on is not used, so
// that a batch is not sent into a connection known to be ending, where its outcome would
// be unknown.
bool quiet(PGconn* connection) {
  pollfd ready{PQsocket(connection), POLLIN, 0};
  return PQstatus(connection) == CONNECTION_OK && poll(&ready, 1, 0) == 0;
}

}  // namespace

PGconn* postgres_connections::acquire(clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      PGconn* connection = idle_.back();
      idle_.pop_back();
      if (quiet(connection)) return connection;
      lock.unlock();
      if (PQconsumeInput(connection) == 0) note_error(connection);
      release(connection, false);
      lock.lock();
      continue;
    }
    if (open_ < config_.connections) {
      if (clock::now() < next_attempt_) return nullptr;  // down a moment ago: fail fast
      ++open_;
      lock.unlock();
      // A connection and its setup get at most the store's limit, and never past the
      // caller's deadline.
      PGconn* connection = connect(std::min(deadline, clock::now() + config_.limit));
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

void postgres_connections::release(PGconn* connection, bool healthy) {
  std::vector<PGconn*> dropped;
  {
    std::lock_guard lock(mutex_);
    if (healthy) {
      idle_.push_back(connection);
    } else {
      // The server may have gone away under every connection kept: they are opened anew
      // rather than each failing a request of its own first.
      broken_ = true;
      dropped.swap(idle_);
      dropped.push_back(connection);
      open_ -= dropped.size();
    }
  }
  returned_.notify_all();
  for (PGconn* broken : dropped) PQfinish(broken);
}

}  // namespace talmeric::service
