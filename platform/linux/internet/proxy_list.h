// The proxy list of InternetOpenA: "http=host:port", "host:port;https=other:8080", ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmeric::internet {

struct proxy_server {
  std::string host;
  std::uint16_t port = 80;

  friend bool operator==(const proxy_server&, const proxy_server&) = default;
};

struct proxy_settings {
  std::optional<proxy_server> http;   // for http:// addresses
  std::optional<proxy_server> https;  // for https:// addresses (through a tunnel)
};

// Entries are separated by spaces or ";". An entry is "[scheme=][http://]host[:port]":
// "http=" and "https=" name the proxy of that scheme, an entry without "scheme=" serves
// both, entries for other schemes are ignored; the first entry for a scheme counts. The
// port defaults to 80. Nothing when an entry is malformed or the list has no entry.
std::optional<proxy_settings> parse_proxy_list(std::string_view list);

}  // namespace talmeric::internet
