// Opening the service's SQLite file, shared by the stores that keep their tables in it.
#pragma once

#include <string>

struct sqlite3;

namespace talmeric::service {

// How long a connection waits for another writer of the same file before it gives up.
inline constexpr int SQLITE_BUSY_TIMEOUT_MS = 5000;

// Opens (creating it when missing) the database at path for use by one thread at a time,
// with the busy time-out set, and runs schema on it. Null, with the reason in error, when
// either fails; the connection is then closed.
sqlite3* open_sqlite_database(const std::string& path, const char* schema, std::string& error);

}  // namespace talmeric::service
