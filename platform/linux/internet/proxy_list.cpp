/*
 * Turns a proxy list text into one optional proxy per scheme. The list is cut at spaces and
 * semicolons, each entry loses its scheme prefix, and parse_server checks the rest. The first
 * usable entry for a scheme fills its slot, so order in the list matters.
 */
#include "platform/linux/internet/proxy_list.h"

#include <algorithm>

#include "platform/linux/internet/ascii.h"

namespace talmeric::internet {

namespace {

std::optional<proxy_server> parse_server(std::string_view server) {
  if (const std::size_t scheme_end = server.find("://"); scheme_end != std::string_view::npos) {
    if (!ascii::iequals(server.substr(0, scheme_end), "http")) return std::nullopt;
    server.remove_prefix(scheme_end + 3);
  }
  if (!server.empty() && server.back() == '/') server.remove_suffix(1);
  proxy_server result;
  const std::size_t colon = server.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = server.substr(colon + 1);
    // At most five digits keeps std::stoi within int, so it cannot throw; "99999" gets this far
    // and fails the range check below.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), ascii::is_digit)) {
      return std::nullopt;
    }
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
    result.port = static_cast<std::uint16_t>(number);
    server = server.substr(0, colon);
  }
  if (!ascii::is_host_name(server)) return std::nullopt;
  result.host = ascii::lower(server);
  return result;
}

}  // namespace

std::optional<proxy_settings> parse_proxy_list(std::string_view list) {
  proxy_settings settings;
  bool any_entry = false;
  while (!list.empty()) {
    const std::size_t end = list.find_first_of(" ;");
    const std::string_view entry = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (entry.empty()) continue;
    any_entry = true;

    std::string scheme;
    std::string_view server = entry;
    const std::size_t equals = entry.find('=');
    // An equals sign after "://" belongs to the address, not to a scheme prefix. Without "://"
    // find gives npos, so any equals sign counts.
    if (equals != std::string_view::npos && equals < entry.find("://")) {
      scheme = ascii::lower(entry.substr(0, equals));
      server = entry.substr(equals + 1);
      if (scheme.empty()) return std::nullopt;
    }
    std::optional<proxy_server> parsed = parse_server(server);
    // Comes before the check of parsed, so an entry for another scheme is skipped even when its
    // server is malformed.
    if (scheme != "" && scheme != "http" && scheme != "https") continue;
    if (!parsed) return std::nullopt;
    if ((scheme.empty() || scheme == "http") && !settings.http) settings.http = parsed;
    if ((scheme.empty() || scheme == "https") && !settings.https) settings.https = parsed;
  }
  if (!any_entry) return std::nullopt;
  return settings;
}

}  // namespace talmeric::internet
