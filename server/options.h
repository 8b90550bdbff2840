// The service's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/http/limits.h"

namespace talmeric::service {

struct options {
  std::string address = "127.0.0.1";
  int port = 0;
  std::string database;                  // empty: default_database_path()
  std::vector<std::string> counter_ids;  // empty: the program's own id only
  // Shared stores for several instances: counts in PostgreSQL, presence in Redis. Empty:
  // the SQLite file and this process's memory.
  std::string database_url;
  std::string presence_url;
  // Peers whose X-Forwarded-For / X-Real-IP headers are believed (the reverse proxy).
  std::vector<std::string> trusted_proxies;
  int submissions_per_hour = 20;  // shared results taken from one client address
  // Submissions refused (not consistent, id already stored) from one client address.
  int refused_submissions_per_hour = 100;
  // The presence cookies' key files (current, and the one before it while changing keys).
  std::string cookie_key_file;
  std::string previous_cookie_key_file;
  int new_cookies_per_address = 32;  // per presence window (30 s)
  // The admin listener (GET /metrics); no admin listener while admin_port is -1. With
  // admin_port_offset it is the pages' port plus that (any free port when that one is 0).
  std::string admin_address = "127.0.0.1";
  int admin_port = -1;
  int admin_port_offset = 0;
  http::limits limits;
  bool help = false;
};

// Reads --address A, --port N (0 to 65535; 0 picks a free port), --database PATH,
// --counter-id ID (repeatable), --database-url URL, --presence-url URL, --trusted-proxy
// ADDRESS (repeatable), --submissions-per-hour N, --refused-submissions-per-hour N,
// --admin-address A, --admin-port N, the limits (see usage()) and --help, each also as
// --name=value. Empty, with the reason in error, on anything
// else.
std::optional<options> parse_options(const std::vector<std::string>& args, int default_port,
                                     std::string& error);

// The admin listener's port for the pages' port: -1 for none, 0 for any free one. Empty
// when the offset takes it past 65535.
std::optional<int> admin_port_for(const options& parsed);

// The usage text printed by --help, made from the same table as the parsing.
std::string usage(int default_port);
// Every option's name, as the table lists them.
std::vector<std::string> option_names();

// $XDG_STATE_HOME/talmeric/service.sqlite3, or ~/.local/state/talmeric/service.sqlite3
// when XDG_STATE_HOME is unset or not an absolute path. Empty when neither can be found.
std::string default_database_path(const char* xdg_state_home, const char* home);

}  // namespace talmeric::service
