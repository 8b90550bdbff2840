#include "server/options.h"

#include <charconv>

namespace talmeric::service {

namespace {

std::optional<int> parse_port(const std::string& value) {
  int port = -1;
  const char* end = value.data() + value.size();
  const auto [stop, ec] = std::from_chars(value.data(), end, port);
  if (value.empty() || ec != std::errc{} || stop != end || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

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
    if (name != "--address" && name != "--port" && name != "--database" &&
        name != "--submissions-per-hour") {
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
    if (name == "--address") {
      if (value->empty()) {
        error = "--address needs a value";
        return std::nullopt;
      }
      parsed.address = *value;
    } else if (name == "--port") {
      const std::optional<int> port = parse_port(*value);
      if (!port) {
        error = "--port takes a number from 0 to 65535, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.port = *port;
    } else if (name == "--submissions-per-hour") {
      int limit = -1;
      const char* end = value->data() + value->size();
      const auto [stop, ec] = std::from_chars(value->data(), end, limit);
      if (value->empty() || ec != std::errc{} || stop != end || limit < 0 || limit > 1000000) {
        error = "--submissions-per-hour takes a number from 0 to 1000000, not '" + *value + "'";
        return std::nullopt;
      }
      parsed.submissions_per_hour = limit;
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
  return "Usage: talmeric-service [--address ADDRESS] [--port PORT] [--database PATH]\n"
         "                        [--submissions-per-hour N]\n"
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
         "  --submissions-per-hour N\n"
         "                     results taken from one client address per hour\n"
         "                     (default 20; more get 429)\n"
         "  --help             show this text\n";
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
