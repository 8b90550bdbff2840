// Test seams of the Internet layer.
#pragma once

#include <cstdint>
#include <string>

namespace talmeric {

// Trusts the certificates in ca_file instead of the system's; empty restores the system's.
void set_internet_trusted_certificates_for_tests(const std::string& ca_file);

// Connections to host on port go to 127.0.0.1 on to_port instead, so that a test server on
// a free port can stand in for port 443 or for a made-up host name. Requests still name
// host (Host line, certificate check, cookies).
void add_internet_connect_redirect_for_tests(const std::string& host, std::uint16_t port,
                                             std::uint16_t to_port);
void clear_internet_connect_redirects_for_tests();

// Empties the process-wide cookie store.
void clear_internet_cookies_for_tests();

}  // namespace talmeric
