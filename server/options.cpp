#include "server/options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <type_traits>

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

// One option: its name, what its value is called (null: none), its help text (lines
// without their indent) and how its value is read into the options. The table drives both
// the parsing and --help, so the two cannot drift apart.
struct option_spec {
  const char* name;
  const char* value;
  const char* help;
  // Reads value into parsed; false, with the reason in error, when it is not one.
  bool (*read)(options& parsed, const std::string& value, std::string& error);
  bool limit;  // listed under "Limits"
};

// A whole number from low to high into a field of the options or of their limits.
template <auto field, std::uint64_t low, std::uint64_t high>
bool read_whole(options& parsed, const std::string& value, std::string& error) {
  const auto number = parse_whole(value, low, high);
  if (!number) {
    error = "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  if constexpr (std::is_same_v<decltype(field), std::size_t http::limits::*>) {
    parsed.limits.*field = static_cast<std::size_t>(*number);
  } else {
    parsed.*field = static_cast<int>(*number);
  }
  return true;
}

template <std::chrono::milliseconds http::limits::*field>
bool read_seconds(options& parsed, const std::string& value, std::string& error) {
  const auto duration = parse_seconds(value);
  if (!duration) {
    error = "takes seconds from 0.1 to 86400";
    return false;
  }
  parsed.limits.*field = *duration;
  return true;
}

template <std::string options::*field>
bool read_text(options& parsed, const std::string& value, std::string& error) {
  if (value.empty()) {
    error = "needs a value";
    return false;
  }
  parsed.*field = value;
  return true;
}

bool read_address(options& parsed, const std::string& value, std::string& error) {
  return read_text<&options::address>(parsed, value, error);
}

bool read_port(options& parsed, const std::string& value, std::string& error) {
  const auto port = parse_whole(value, 0, 65535);
  if (!port) {
    error = "takes a number from 0 to 65535";
    return false;
  }
  parsed.port = static_cast<int>(*port);
  return true;
}

// PORT, or +N: the pages' port plus N (one unit file for instances on several ports).
bool read_admin_port(options& parsed, const std::string& value, std::string& error) {
  const bool offset = value.starts_with('+');
  const auto port = parse_whole(offset ? value.substr(1) : value, offset ? 1 : 0, 65535);
  if (!port) {
    error = "takes a number from 0 to 65535, or +N (1 to 65535)";
    return false;
  }
  parsed.admin_port = offset ? 0 : static_cast<int>(*port);
  parsed.admin_port_offset = offset ? static_cast<int>(*port) : 0;
  return true;
}

bool read_counter_id(options& parsed, const std::string& value, std::string& error) {
  if (!is_valid_counter_id(value)) {
    error = "takes 1 to 64 printable ASCII characters";
    return false;
  }
  parsed.counter_ids.push_back(value);
  return true;
}

bool read_database_url(options& parsed, const std::string& value, std::string& error) {
  if (!value.starts_with("postgresql://") && !value.starts_with("postgres://")) {
    error = "takes a postgresql:// URL";
    return false;
  }
  parsed.database_url = value;
  return true;
}

bool read_presence_url(options& parsed, const std::string& value, std::string& error) {
  if (!value.starts_with("redis://")) {
    error = "takes a redis:// URL";
    return false;
  }
  parsed.presence_url = value;
  return true;
}

bool read_trusted_proxy(options& parsed, const std::string& value, std::string& error) {
  if (value.empty()) {
    error = "needs an address";
    return false;
  }
  parsed.trusted_proxies.push_back(value);
  return true;
}

using http::limits;

const option_spec OPTIONS[] = {
    {"--address", "ADDRESS", "address to listen on (default 127.0.0.1)", read_address, false},
    {"--port", "PORT", "port to listen on, 0 for any free port (default @PORT@)", read_port, false},
    {"--database", "PATH",
     "SQLite database of the counts (default\n$XDG_STATE_HOME/talmeric/service.sqlite3 or\n"
     "~/.local/state/talmeric/service.sqlite3); the shared\nresults are kept in it too",
     read_text<&options::database>, false},
    {"--counter-id", "ID",
     "a counter id to count, repeatable; any other id is\nanswered 404 (default 35001)",
     read_counter_id, false},
    {"--database-url", "URL",
     "keep the counts and the shared results in PostgreSQL\ninstead, shared by every "
     "instance:\npostgresql://USER[:PASSWORD]@HOST[:PORT]/DB\n(a password is better kept in "
     "~/.pgpass or PGPASSWORD)",
     read_database_url, false},
    {"--presence-url", "URL",
     "keep the clients online in Redis instead, shared by every\ninstance: "
     "redis://[:PASSWORD@]HOST[:PORT][/DB]",
     read_presence_url, false},
    {"--trusted-proxy", "ADDRESS",
     "a reverse proxy whose X-Forwarded-For and X-Real-IP headers\nname the client, and whose "
     "X-Request-Id names a count\n(repeatable; default none: the peer is the client)",
     read_trusted_proxy, false},
    {"--submissions-per-hour", "N",
     "shared results stored from one client address per hour\n(default 20; more are "
     "answered 429)",
     read_whole<&options::submissions_per_hour, 0, 1'000'000>, false},
    {"--refused-submissions-per-hour", "N",
     "submissions refused as not consistent or already stored,\nper client address and hour "
     "(default 100; past it every\nsubmission of the address is answered 429)",
     read_whole<&options::refused_submissions_per_hour, 0, 1'000'000>, false},
    {"--cookie-key-file", "PATH",
     "the key presence cookies are signed with (its first line,\nat least 16 bytes), the "
     "same file on every instance;\ndefault: the systemd credential cookie-key, else a "
     "random\nkey of this process (cookies then work on it alone)",
     read_text<&options::cookie_key_file>, false},
    {"--previous-cookie-key-file", "PATH",
     "the key before the current one: its cookies are still\ntaken, and signed anew "
     "(default: the credential\ncookie-key.previous, if any)",
     read_text<&options::previous_cookie_key_file>, false},
    {"--new-cookies-per-address", "N",
     "new presence cookies handed to one client address per\n30 s; past it the address "
     "counts as one client without\na cookie (default 32)",
     read_whole<&options::new_cookies_per_address, 1, 1'000'000>, false},
    {"--admin-port", "PORT",
     "serve the figures for Prometheus (GET /metrics) on this\nport, apart from the pages: "
     "0 for any free one, +N for\nthe pages' port plus N; default none: no admin listener",
     read_admin_port, false},
    {"--admin-address", "ADDRESS",
     "address of the admin listener (default 127.0.0.1); keep\nit off the public network",
     read_text<&options::admin_address>, false},
    {"--help", nullptr, "show this text", nullptr, false},
    {"--max-line-bytes", "N", "request line and each header line (default 8192)",
     read_whole<&limits::max_line_bytes, 256, 1 << 20>, true},
    {"--max-header-bytes", "N", "all header lines together (default 16384)",
     read_whole<&limits::max_header_bytes, 256, 1 << 20>, true},
    {"--max-header-fields", "N", "header fields (default 64)",
     read_whole<&limits::max_header_fields, 1, 10'000>, true},
    {"--head-timeout", "SECONDS",
     "a request head must have come within this of the\nconnection's start or the answer "
     "before (default 10)",
     read_seconds<&limits::head_timeout>, true},
    {"--idle-timeout", "SECONDS", "an idle kept-alive connection is closed after\n(default 5)",
     read_seconds<&limits::idle_timeout>, true},
    {"--write-timeout", "SECONDS", "an answer must be taken by the peer within\n(default 10)",
     read_seconds<&limits::write_timeout>, true},
    {"--max-connections", "N",
     "open connections; past it the one idle longest is\nclosed (default 10000)",
     read_whole<&limits::max_connections, 1, 10'000'000>, true},
    {"--max-connections-per-address", "N", "open connections from one address (default 256)",
     read_whole<&limits::max_connections_per_address, 1, 10'000'000>, true},
    {"--max-connections-per-proxy", "N",
     "open connections from one trusted proxy, 0 for no\ncap but --max-connections "
     "(default 0)",
     read_whole<&limits::max_connections_per_proxy, 0, 10'000'000>, true},
    {"--threads", "N", "threads serving connections, 0 for one per core\n(default 0)",
     read_whole<&limits::threads, 0, 1024>, true},
    {"--log-lines-per-second", "N",
     "lines about refused requests logged per second at\nmost; the rest are counted "
     "(default 20)",
     read_whole<&limits::log_lines_per_second, 1, 1'000'000>, true},
};

// The help lines of one option: its name and value, then its text from column indent
// (on the same line when the name leaves room).
std::string help_of(const option_spec& option, std::size_t indent, int default_port) {
  std::string head = std::string("  ") + option.name;
  if (option.value != nullptr) head += std::string(" ") + option.value;
  std::string text = option.help;
  if (const auto at = text.find("@PORT@"); at != std::string::npos) {
    text.replace(at, 6, std::to_string(default_port));
  }
  std::string out;
  std::string_view rest = text;
  bool first = true;
  while (true) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (first) {
      if (head.size() + 1 < indent) {
        out += head + std::string(indent - head.size(), ' ');
      } else {
        out += head + "\n" + std::string(indent, ' ');
      }
      first = false;
    } else {
      out += std::string(indent, ' ');
    }
    out += std::string(line) + "\n";
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> option_names() {
  std::vector<std::string> names;
  for (const option_spec& option : OPTIONS) names.emplace_back(option.name);
  return names;
}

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
    if (name == "-h") name = "--help";
    const option_spec* found = nullptr;
    for (const option_spec& option : OPTIONS) {
      if (name == option.name) found = &option;
    }
    if (found == nullptr) {
      error = "unknown option: " + args[i];
      return std::nullopt;
    }
    if (found->value == nullptr) {
      if (value) {
        error = name + " takes no value";
        return std::nullopt;
      }
      parsed.help = true;
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      value = args[++i];
    }
    std::string reason;
    if (!found->read(parsed, *value, reason)) {
      error = name + " " + reason + ", not '" + *value + "'";
      return std::nullopt;
    }
  }
  return parsed;
}

std::string usage(int default_port) {
  std::string text =
      "Usage: talmeric-service [OPTION]...\n"
      "\n"
      "Serves TALMERIC's hit counter (/count/count.asp?id=ID), presence page\n"
      "(/online.htm) and shared benchmark results (/results) until it receives SIGTERM\n"
      "or SIGINT.\n"
      "\n";
  for (const option_spec& option : OPTIONS) {
    if (!option.limit) text += help_of(option, 21, default_port);
  }
  text +=
      "\n"
      "Limits (a request over one is refused with a 4xx answer and its connection\n"
      "closed; a connection over a time limit is closed):\n";
  for (const option_spec& option : OPTIONS) {
    if (option.limit) text += help_of(option, 30, default_port);
  }
  return text;
}

std::optional<int> admin_port_for(const options& parsed) {
  if (parsed.admin_port < 0) return -1;
  if (parsed.admin_port_offset == 0) return parsed.admin_port;
  if (parsed.port == 0) return 0;
  const int port = parsed.port + parsed.admin_port_offset;
  if (port > 65535) return std::nullopt;
  return port;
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
