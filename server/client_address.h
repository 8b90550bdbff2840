// The address of the client behind a request: the peer's own address, or, when the peer
// is a trusted reverse proxy, the address that proxy says it received the request from.
// Forwarding headers from anyone else are ignored, so a client cannot pick the address it
// is counted under.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmeric::service {

class trusted_proxies {
 public:
  // Each entry an IPv4 or IPv6 address. Empty, with the reason in error, when one is not.
  static std::optional<trusted_proxies> parse(const std::vector<std::string>& addresses,
                                              std::string& error);

  bool empty() const { return addresses_.empty(); }
  bool contains(std::string_view address) const;

 private:
  std::vector<std::string> addresses_;  // canonical text forms
};

// The canonical text of an IP address (IPv4-mapped IPv6 as plain IPv4), or empty when
// text is none.
std::string canonical_address(std::string_view text);

// The client's address. From a trusted peer: the last X-Forwarded-For entry that is not
// itself a trusted proxy, else X-Real-IP; the peer when neither holds an address.
std::string client_address(std::string_view peer, std::string_view forwarded_for,
                           std::string_view real_ip, const trusted_proxies& proxies);

}  // namespace talmeric::service
