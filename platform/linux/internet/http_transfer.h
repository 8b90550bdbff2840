// One HTTP request performed in full over libcurl: redirects, stored cookies, proxy and
// TLS as the request flags ask. The engine behind HttpSendRequestA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/internet/body_store.h"
#include "platform/linux/internet/header_block.h"
#include "platform/linux/internet/proxy_list.h"

namespace talmeric::internet {

// How long a transfer may wait, in milliseconds: for its connection, and for the next
// byte once connected.
inline constexpr std::uint32_t no_limit = 0xFFFFFFFF;
inline constexpr std::uint32_t default_limit_ms = 60000;
struct transfer_limits {
  std::uint32_t connect_ms = default_limit_ms;
  std::uint32_t stall_ms = default_limit_ms;
};

struct transfer_request {
  bool secure = false;  // https
  std::string host;     // a checked host name
  std::uint16_t port = 80;
  std::string target;  // object name: path and query, as given
  std::string verb;    // a checked token
  std::string agent;
  std::string accept;    // value of the Accept line; empty: none
  std::string referrer;  // value of the Referer line; empty: none
  std::vector<header_line> headers;
  std::string_view body;  // valid for the call
  bool has_body = false;
  proxy_settings proxy;
  std::uint32_t flags = 0;  // INTERNET_FLAG_* of the request
  transfer_limits limits;
};

struct transfer_result {
  bool sent = false;           // the final response's headers arrived
  bool body_complete = false;  // and its body arrived whole
  std::string final_url;       // address of the final response, after redirects
  std::string raw_headers;     // status line and header lines, each + "\r\n", then "\r\n"
  body_store body;             // read out by InternetReadFile, which frees what it hands out
};

inline constexpr int max_redirects = 20;
inline constexpr std::size_t max_body_bytes = std::size_t{256} << 20;

transfer_result perform_transfer(const transfer_request& request);

// The target as it goes on the request line: bytes below 0x21 and 0x7F percent-encoded,
// a fragment ("#...") left out, a leading "/" supplied.
std::string request_line_target(std::string_view target);

}  // namespace talmeric::internet
