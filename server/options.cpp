#include "server/options.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "server/pages.h"

namespace talmeric::service {

namespace {

std::optional<std::uint64_t> parse_whole(const std::string& value, std::uint64_t low,
                                         std::uint64_t high) {
  std::uint64_t number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, ec] = std::from_chars(value.data(), end, number);
  if (value.empty() || ec != std::errc{} || stop != end || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

// Seconds, whole or with a fraction ("2.5"), as milliseconds.
std::optional<std::chrono::milliseconds> parse_seconds(const std::string& value) {
  double seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, ec] = std::from_chars(value.data(), end, seconds);
  if (value.empty() || ec != std::errc{} || stop != end || !std::isfinite(seconds) ||
      seconds < 0.1 || seconds > 86400) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

struct whole_option {
  const char* name;
  std::size_t http::limits::*field;
  std::uint64_t low, high;
};

const whole_option WHOLE_OPTIONS[] = {
    {"--threads", &http::limits::threads, 0, 1024},
    {"--max-connections", &http::limits::max_connections, 1, 10'000'000},
    {"--max-connections-per-address", &http::limits::max_connections_per_address, 1, 10'000'000},
    {"--max-connections-per-proxy", &http::limits::max_connections_per_proxy, 0, 10'000'000},
    {"--max-line-bytes", &http::limits::max_line_bytes, 256, 1 << 20},
    {"--max-header-bytes", &http::limits::max_header_bytes, 256, 1 << 20},
    {"--max-header-fields", &http::limits::max_header_fields, 1, 10'000},
    {"--log-lines-per-second", &http::limits::log_lines_per_second, 1, 1'000'000},
};

struct time_option {
  const char* name;
  std::chrono::milliseconds http::limits::*field;
};

const time_option TIME_OPTIONS[] = {
    {"--head-timeout", &http::limits::head_timeout},
    {"--idle-timeout", &http::limits::idle_timeout},
    {"--write-timeout", &http::limits::write_timeout},
};

}  // namespace

std::optional<options> parse_options(const std::vector<std::string>& args, int default_port,
                                     std::string& error) {
  options parsed;
  parsed.port = default_port;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "--help" || name == "-h") {
      if (value) {
        error = "--help takes no value";
        return std::nullopt;
      }
      parsed.help = true;
      continue;
    }
    const whole_option* whole = nullptr;
    for (const auto& option : WHOLE_OPTIONS) {
      if (name == option.name) whole = &option;
    }
    const time_option* time = nullptr;
    for (const auto& option : TIME_OPTIONS) {
      if (name == option.name) time = &option;
    }
    if (name != "--address" && name != "--port" && name != "--database" && name != "--counter-id" &&
        name != "--database-url" && name != "--presence-url" && name != "--trusted-proxy" &&
        name != "--submissions-per-hour" && name != "--refused-submissions-per-hour" &&
        name != "--cookie-key-file" && name != "--previous-cookie-key-file" &&
        name != "--new-cookies-per-address" && whole == nullptr && time == nullptr) {
      error = "unknown option: " + args[i];
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      value = args[++i];
    }
    if (whole != nullptr) {
      const auto number = parse_whole(*value, whole->low, whole->high);
      if (!number) {
        error = name + " takes a whole number from " + std::to_string(whole->low) + " to " +
                std::to_string(whole->high) + ", not '" + *value + "'";
        return std::nullopt;
      }
      parsed.limits.*(whole->field) = static_cast<std::size_t>(*number);
    } else if (time != nullptr) {
      const auto duration = parse_seconds(*value);
      if (!duration) {
        error = name + " takes seconds from 0.1 to 86400, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.limits.*(time->field) = *duration;
    } else if (name == "--address") {
      if (value->empty()) {
        error = "--address needs a value";
        return std::nullopt;
      }
      parsed.address = *value;
    } else if (name == "--port") {
      const auto port = parse_whole(*value, 0, 65535);
      if (!port) {
        error = "--port takes a number from 0 to 65535, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.port = static_cast<int>(*port);
    } else if (name == "--counter-id") {
      if (!is_valid_counter_id(*value)) {
        error = "--counter-id takes 1 to 64 printable ASCII characters, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.counter_ids.push_back(*value);
    } else if (name == "--database-url") {
      if (!value->starts_with("postgresql://") && !value->starts_with("postgres://")) {
        error = "--database-url takes a postgresql:// URL";
        return std::nullopt;
      }
      parsed.database_url = *value;
    } else if (name == "--presence-url") {
      if (!value->starts_with("redis://")) {
        error = "--presence-url takes a redis:// URL";
        return std::nullopt;
      }
      parsed.presence_url = *value;
    } else if (name == "--trusted-proxy") {
      if (value->empty()) {
        error = "--trusted-proxy needs an address";
        return std::nullopt;
      }
      parsed.trusted_proxies.push_back(*value);
    } else if (name == "--submissions-per-hour") {
      const auto limit = parse_whole(*value, 0, 1'000'000);
      if (!limit) {
        error = "--submissions-per-hour takes a number from 0 to 1000000, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.submissions_per_hour = static_cast<int>(*limit);
    } else if (name == "--refused-submissions-per-hour") {
      const auto limit = parse_whole(*value, 0, 1'000'000);
      if (!limit) {
        error =
            "--refused-submissions-per-hour takes a number from 0 to 1000000, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.refused_submissions_per_hour = static_cast<int>(*limit);
    } else if (name == "--new-cookies-per-address") {
      const auto limit = parse_whole(*value, 1, 1'000'000);
      if (!limit) {
        error = "--new-cookies-per-address takes a number from 1 to 1000000, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.new_cookies_per_address = static_cast<int>(*limit);
    } else if (name == "--cookie-key-file" || name == "--previous-cookie-key-file") {
      if (value->empty()) {
        error = name + " needs a path";
        return std::nullopt;
      }
      (name == "--cookie-key-file" ? parsed.cookie_key_file : parsed.previous_cookie_key_file) =
          *value;
    } else {
      if (value->empty()) {
        error = "--database needs a path";
        return std::nullopt;
      }
      parsed.database = *value;
    }
  }
  return parsed;
}

std::string usage(int default_port) {
  return "Usage: talmeric-service [OPTION]...\n"
         "\n"
         "Serves TALMERIC's hit counter (/count/count.asp?id=ID), presence page\n"
         "(/online.htm) and shared benchmark results (/results) until it receives SIGTERM\n"
         "or SIGINT.\n"
         "\n"
         "  --address ADDRESS  address to listen on (default 127.0.0.1)\n"
         "  --port PORT        port to listen on, 0 for any free port (default " +
         std::to_string(default_port) +
         ")\n"
         "  --database PATH    SQLite database of the counts (default\n"
         "                     $XDG_STATE_HOME/talmeric/service.sqlite3 or\n"
         "                     ~/.local/state/talmeric/service.sqlite3); the shared\n"
         "                     results are kept in it too\n"
         "  --counter-id ID    a counter id to count, repeatable; any other id is\n"
         "                     answered 404 (default 35001)\n"
         "  --database-url URL keep the counts and the shared results in PostgreSQL\n"
         "                     instead, shared by every instance:\n"
         "                     postgresql://USER[:PASSWORD]@HOST[:PORT]/DB\n"
         "                     (a password is better kept in ~/.pgpass or PGPASSWORD)\n"
         "  --presence-url URL keep the clients online in Redis instead, shared by every\n"
         "                     instance: redis://[:PASSWORD@]HOST[:PORT][/DB]\n"
         "  --trusted-proxy ADDRESS\n"
         "                     a reverse proxy whose X-Forwarded-For and X-Real-IP headers\n"
         "                     name the client (repeatable; default none: the peer is\n"
         "                     the client)\n"
         "  --submissions-per-hour N\n"
         "                     shared results taken from one client address per hour\n"
         "                     (default 20; more are answered 429)\n"
         "  --refused-submissions-per-hour N\n"
         "                     submissions refused as not consistent or already stored,\n"
         "                     per client address and hour (default 100; past it every\n"
         "                     submission of the address is answered 429)\n"
         "  --cookie-key-file PATH\n"
         "                     the key presence cookies are signed with (its first line,\n"
         "                     at least 16 bytes), the same file on every instance;\n"
         "                     default: the systemd credential cookie-key, else a random\n"
         "                     key of this process (cookies then work on it alone)\n"
         "  --previous-cookie-key-file PATH\n"
         "                     the key before the current one: its cookies are still\n"
         "                     taken, and signed anew (default: the credential\n"
         "                     cookie-key.previous, if any)\n"
         "  --new-cookies-per-address N\n"
         "                     new presence cookies handed to one client address per\n"
         "                     30 s; past it the address counts as one client without\n"
         "                     a cookie (default 32)\n"
         "  --help             show this text\n"
         "\n"
         "Limits (a request over one is refused with a 4xx answer and its connection\n"
         "closed; a connection over a time limit is closed):\n"
         "  --max-line-bytes N          request line and each header line (default 8192)\n"
         "  --max-header-bytes N        all header lines together (default 16384)\n"
         "  --max-header-fields N       header fields (default 64)\n"
         "  --head-timeout SECONDS      a request head must have come within this of the\n"
         "                              connection's start or the answer before (default 10)\n"
         "  --idle-timeout SECONDS      an idle kept-alive connection is closed after\n"
         "                              (default 5)\n"
         "  --write-timeout SECONDS     an answer must be taken by the peer within\n"
         "                              (default 10)\n"
         "  --max-connections N         open connections; past it the one idle longest is\n"
         "                              closed (default 10000)\n"
         "  --max-connections-per-address N\n"
         "                              open connections from one address (default 256)\n"
         "  --max-connections-per-proxy N\n"
         "                              open connections from one trusted proxy, 0 for no\n"
         "                              cap but --max-connections (default 0)\n"
         "  --threads N                 threads serving connections, 0 for one per core\n"
         "                              (default 0)\n"
         "  --log-lines-per-second N    lines about refused requests logged per second at\n"
         "                              most; the rest are counted (default 20)\n";
}

std::string default_database_path(const char* xdg_state_home, const char* home) {
  std::string state;
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') {
    state = xdg_state_home;
  } else if (home != nullptr && home[0] == '/') {
    state = std::string(home) + "/.local/state";
  } else {
    return {};
  }
  return state + "/talmeric/service.sqlite3";
}

}  // namespace talmeric::service
