// The cookie that tells one presence-page client from another.
#pragma once

#include <string>
#include <string_view>

namespace talmeric::service {

inline constexpr std::string_view CLIENT_COOKIE_NAME = "talmeric_client";

// A fresh random client id: 32 lower-case hex digits (128 bits from the kernel's
// generator). Empty in the unlikely case that no random bytes could be had.
std::string new_client_id();

// The client id carried by a Cookie header, or empty when it has none or a malformed
// one (anything but 32 lower-case hex digits is ignored, so a client cannot choose keys
// of its own shape).
std::string client_id_from_cookies(std::string_view cookie_header);

// The Set-Cookie value that hands id to a client: HttpOnly, for a year, whole site.
std::string client_cookie(const std::string& id);

}  // namespace talmeric::service
