// A few open connections to one PostgreSQL database, shared by the threads of a store.
//
// Connections are opened when needed, up to a limit, and each is set up once by the
// store (its tables, its prepared statements). When one breaks, every other one kept is
// dropped too (the server may have gone away under all of them), and after a failed
// attempt to connect none is tried for a short pause: while the server is down callers
// fail at once instead of each waiting for a connection time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/metrics/store_figures.h"

struct pg_conn;
struct pg_result;

namespace talmeric::service {

class postgres_connections {
 public:
  using clock = std::chrono::steady_clock;

  struct settings {
    // A libpq connection URL or key=value string, e.g. postgresql://user@host/db.
    std::string url;
    // Connections kept open at most.
    std::size_t connections = 4;
    // After a failed connection attempt, acquire() fails at once for this long.
    std::chrono::milliseconds retry_pause{250};
    // The store's own limit for one call. The server is told to end a statement by four
    // fifths of it, and to give up waiting for a lock by half of it, so that it stops
    // (and rolls back) a statement before the store answers that the statement failed.
    std::chrono::milliseconds limit{5000};
    // Which store's figures its reconnections count in.
    metrics::store figures = metrics::store::counts;
  };
  // Prepares a new connection (non-blocking already) for the store by deadline; false
  // when it cannot be used.
  using setup_step = std::function<bool(pg_conn*, std::chrono::steady_clock::time_point deadline)>;

  // True when url is a connection URL or string libpq can read; else the reason in error.
  static bool valid_url(const std::string& url, std::string& error);

  postgres_connections(settings config, setup_step setup);
  ~postgres_connections();
  postgres_connections(const postgres_connections&) = delete;
  postgres_connections& operator=(const postgres_connections&) = delete;

  // A connection in non-blocking mode: a kept one, a new one when below the limit, or
  // null by the deadline (or at once while the server is thought down).
  pg_conn* acquire(clock::time_point deadline);
  // Gives a connection back; one that is not healthy is closed, with every kept one.
  void release(pg_conn* connection, bool healthy);

  // Notes the connection's error as the last one.
  void note_error(pg_conn* connection);
  // The last connection error, for the log (never holds the password).
  std::string last_error();

 private:
  pg_conn* connect(clock::time_point deadline);

  settings config_;
  setup_step setup_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  std::size_t open_ = 0;
  clock::time_point next_attempt_{};
  std::string last_error_;
  // A connection broke or could not be made: the next one made is a reconnection.
  bool broken_ = false;
};

struct postgres_result_deleter {
  void operator()(pg_result* result) const;
};
using postgres_result = std::unique_ptr<pg_result, postgres_result_deleter>;

// Sends what is queued and reads until a result can be taken without blocking. False on a
// broken connection or at the deadline.
bool wait_for_result(pg_conn* connection, postgres_connections::clock::time_point deadline);

// The next result of the connection (null at the end of a statement's results); ok is
// false, and the result null, when the connection broke or the deadline passed.
postgres_result next_result(pg_conn* connection, postgres_connections::clock::time_point deadline,
                            bool& ok);

// next_result, but should the deadline pass while the statement runs, the server is told
// to cancel it, and its outcome is awaited a little longer (the deadline is moved on):
// the caller learns whether it took effect, instead of leaving the server to commit it
// after the caller gave up.
postgres_result next_result_or_cancel(pg_conn* connection,
                                      postgres_connections::clock::time_point& deadline, bool& ok);

// Runs sql (one or more statements) by deadline; true when every one succeeded.
bool run_until(pg_conn* connection, const char* sql,
               postgres_connections::clock::time_point deadline);
// Prepares a statement by deadline.
bool prepare_until(pg_conn* connection, const char* name, const char* sql,
                   postgres_connections::clock::time_point deadline);

// True when result is the server's error for a statement (it has an SQLSTATE): the
// statement failed, and its transaction is rolled back. An error libpq makes itself (the
// connection was lost) tells nothing of the kind.
bool server_error(const pg_result* result);

// A column of a result's row as a non-negative integer; empty when null or not a number.
std::optional<std::int64_t> integer_value(const pg_result* result, int row, int column);

// The connection's error message on one line.
std::string connection_error(pg_conn* connection);

}  // namespace talmeric::service
