// Test seams of the Internet layer.
#pragma once

#include <cstdint>
#include <string>

namespace talmeric {

// Trusts the certificates in ca_file instead of the system's; empty restores the system's.
void set_internet_trusted_certificates_for_tests(const std::string& ca_file);

// Connections to 127.0.0.1 on port from go to port to instead (from 0 clears it), so that
// a test server on a free port can stand in for port 443.
void set_internet_port_redirect_for_tests(std::uint16_t from, std::uint16_t to);

// Empties the process-wide cookie store.
void clear_internet_cookies_for_tests();

}  // namespace talmeric
