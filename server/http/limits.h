// The limits every connection of the HTTP core is held to. Each has a command-line option
// in the service; the defaults suit a service on a public address.
#pragma once

#include <chrono>
#include <cstddef>

namespace talmeric::http {

struct limits {
  // The request line, and each header line, at most this long (CRLF included).
  std::size_t max_line_bytes = 8192;
  // All header lines together (after the request line, the final empty line included).
  std::size_t max_header_bytes = 16384;
  std::size_t max_header_fields = 64;
  // The whole head of the first request must have come by this long after the connection
  // was accepted (so a connection that sends nothing is closed too); of a later request,
  // by this long after the answer before it was sent.
  std::chrono::milliseconds head_timeout{10'000};
  // A kept-alive connection may wait this long for the first byte of its next request.
  std::chrono::milliseconds idle_timeout{5'000};
  // An answer must have been taken by the peer within this long.
  std::chrono::milliseconds write_timeout{10'000};
  // Open connections at most; past it the one idle for longest is closed first.
  std::size_t max_connections = 10'000;
  // Open connections from one peer address at most; more are closed at once.
  std::size_t max_connections_per_address = 256;
  // Open connections from one trusted reverse proxy at most (see client_rules); 0: no cap
  // of their own, only max_connections. A proxy carries many clients, so the per-address
  // cap is never applied to it.
  std::size_t max_connections_per_proxy = 0;
  // Threads that serve connections; 0: one per core.
  std::size_t threads = 0;
  // Log lines about refused requests per second at most; the rest are counted and the
  // count is logged when lines are let through again.
  std::size_t log_lines_per_second = 20;
};

}  // namespace talmeric::http
