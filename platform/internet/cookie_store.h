// The process-wide cookie store behind InternetSetCookieA and the request layer.
//
// Every cookie belongs to the one host it was set for (a Domain attribute is ignored).
// Path, Expires, Max-Age and Secure are honoured. The store lives in memory for the
// life of the process and is safe to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmeric::internet {

// Stores one cookie for host. With a name, data is the value followed by optional
// attributes ("1; path=/"); without one, data is a whole Set-Cookie value
// ("a=1; path=/", a pair without "=" being a cookie without a name). request_path is the
// path of the address the cookie came from; it gives the default cookie path. False when
// the cookie is refused (control characters, over 4096 bytes, a name with "=" or ";").
// An expiry in the past removes the stored cookie of that host, path and name.
bool store_cookie(std::string_view host, std::string_view request_path,
                  std::optional<std::string_view> name, std::string_view data);

// The Cookie header value for a request to host and path ("a=1; b=2"), empty when no
// stored cookie applies. Secure cookies go only to secure requests.
std::string cookie_header_for(std::string_view host, std::string_view path, bool secure);

// Forgets every cookie.
void clear_cookie_store();

}  // namespace talmeric::internet
