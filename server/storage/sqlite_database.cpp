/*
 * Opens a SQLite file and readies it with the caller's schema; the caller owns the connection
 * returned.
 */
#include "server/storage/sqlite_database.h"

#include <sqlite3.h>

namespace talmeric::service {

sqlite3* open_sqlite_database(const std::string& path, const char* schema, std::string& error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // Set before the schema runs, so that its statements wait for a lock too.
  sqlite3_busy_timeout(db, SQLITE_BUSY_TIMEOUT_MS);
  char* message = nullptr;
  if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the free and the close below end the message's life.
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace talmeric::service
