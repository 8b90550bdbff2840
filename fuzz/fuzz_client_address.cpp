// The client behind a request (server/client_address.cpp): address texts made canonical,
// and the X-Forwarded-For and X-Real-IP fields of a trusted proxy read from the right.
//
// Checked: a canonical address is canonical again unchanged and holds only the
// characters of an IPv4 or IPv6 address; the client found is the peer itself unless the
// peer is a trusted proxy, and else a canonical address: an X-Forwarded-For entry that is
// not a trusted proxy, the X-Real-IP, or the peer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "server/client_address.h"

using namespace talmeric;

namespace {

bool address_characters(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.' || c == ':')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // peer, X-Forwarded-For, X-Real-IP, separated by new lines.
  const std::size_t first = all.find('\n');
  const std::string_view peer = all.substr(0, first);
  const std::string_view rest =
      first == std::string_view::npos ? std::string_view() : all.substr(first + 1);
  const std::size_t second = rest.find('\n');
  const std::string_view forwarded = rest.substr(0, second);
  const std::string_view real_ip =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  for (const std::string_view text : {peer, forwarded, real_ip}) {
    const std::string canonical = service::canonical_address(text);
    if (canonical.empty()) continue;
    fuzz::require(address_characters(canonical));
    fuzz::require(service::canonical_address(canonical) == canonical);
  }

  std::string error;
  static const std::optional<service::trusted_proxies> proxies =
      service::trusted_proxies::parse({"127.0.0.1", "::1", "10.0.0.2"}, error);
  fuzz::require(proxies.has_value());

  const std::string client = service::client_address(peer, forwarded, real_ip, *proxies);
  const std::string own = service::canonical_address(peer);
  if (!proxies->contains(peer)) {
    fuzz::require(client == (own.empty() ? std::string(peer) : own));
    return 0;
  }
  fuzz::require(!client.empty() && service::canonical_address(client) == client);
  // X-Real-IP is taken as the proxy gives it, even naming a proxy.
  fuzz::require(client == own || !proxies->contains(client) ||
                client == service::canonical_address(real_ip));
  // Whoever the proxy says it serves, an untrusted peer passing on the same fields is
  // counted as itself.
  const std::string direct = service::client_address("192.0.2.1", forwarded, real_ip, *proxies);
  fuzz::require(direct == "192.0.2.1");
  return 0;
}
