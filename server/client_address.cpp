/*
 * Reduces addresses to one canonical spelling and uses it to decide which address stands for a
 * request's client. The proxy list is stored in canonical form and each lookup is canonicalised
 * too, so different spellings of one address compare equal. client_address starts from the peer
 * and looks at the forwarded values only when that peer is in the list.
 */
#include "server/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace talmeric::service {

namespace {

std::string_view trim(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(" \t");
  return value.substr(first, last - first + 1);
}

}  // namespace

std::string canonical_address(std::string_view text) {
  text = trim(text);
  // Brackets go only as a pair: "[::1]" becomes "::1", while "[::1]:80" keeps them and is then
  // rejected as no address.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // inet_pton reads up to a zero byte: "10.0.0.2\0..." must not pass for 10.0.0.2.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN ||
      text.find('\0') != std::string_view::npos) {
    return {};
  }
  const std::string copy(text);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : "";
}

std::optional<trusted_proxies> trusted_proxies::parse(const std::vector<std::string>& addresses,
                                                      std::string& error) {
  trusted_proxies proxies;
  for (const std::string& address : addresses) {
    std::string canonical = canonical_address(address);
    // One bad entry rejects the whole list, and error names it as it was given.
    if (canonical.empty()) {
      error = "not an IP address: '" + address + "'";
      return std::nullopt;
    }
    proxies.addresses_.push_back(std::move(canonical));
  }
  return proxies;
}

bool trusted_proxies::contains(std::string_view address) const {
  const std::string canonical = canonical_address(address);
  return !canonical.empty() &&
         std::find(addresses_.begin(), addresses_.end(), canonical) != addresses_.end();
}

std::string client_address(std::string_view peer, std::string_view forwarded_for,
                           std::string_view real_ip, const trusted_proxies& proxies) {
  std::string own = canonical_address(peer);
  // A peer that is no IP address keeps its raw text. It cannot match a proxy, so it is returned
  // just below.
  if (own.empty()) own = std::string(peer);
  if (!proxies.contains(own)) return own;
  // Each proxy appends the address it received from, so the list is read from the right;
  // entries left of the first untrusted one may have been written by the client itself.
  while (!forwarded_for.empty()) {
    // With P and Q trusted, peer P and the list "A, B, Q" give B: Q is skipped and A is not
    // reached.
    const std::size_t comma = forwarded_for.rfind(',');
    const std::string_view entry =
        comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    forwarded_for =
        comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    const std::string address = canonical_address(entry);
    // An unreadable entry ends the walk, because nothing left of it can be vouched for; real_ip is
    // tried next.
    if (address.empty()) break;
    if (!proxies.contains(address)) return address;
  }
  if (std::string address = canonical_address(real_ip); !address.empty()) return address;
  return own;
}

}  // namespace talmeric::service
