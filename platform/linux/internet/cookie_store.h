// The process-wide cookie store behind InternetSetCookieA and the request layer.
//
// Every cookie belongs to the one host it was set for (a Domain attribute is ignored).
// Path, Expires, Max-Age and Secure are honoured; HttpOnly is kept with the cookie. The
// store lives in memory for the life of the process and is safe to use from any thread.
// One listener may follow its changes (the browser control shares the store that way).
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talmeric::internet {

// One cookie as the store keeps it.
struct cookie_record {
  std::string host;  // lower case, without a port
  std::string path;
  std::string name;  // empty for a cookie without a name
  std::string value;
  bool secure = false;
  bool http_only = false;
  std::optional<std::time_t> expires;  // none: kept until the process ends

  bool operator==(const cookie_record&) const = default;
};

// Stores one cookie for host. With a name, data is the value followed by optional
// attributes ("1; path=/"); without one, data is a whole Set-Cookie value
// ("a=1; path=/", a pair without "=" being a cookie without a name). request_path is the
// path of the address the cookie came from; it gives the default cookie path. False when
// the cookie is refused (control characters, in the cookie or in the host or path it came
// from; over 4096 bytes; a name with "=" or ";").
// An expiry in the past removes the stored cookie of that host, path and name.
bool store_cookie(std::string_view host, std::string_view request_path,
                  std::optional<std::string_view> name, std::string_view data);

// Stores a cookie given field by field, under the same rules (the host is lower-cased, a
// path must start with "/"). An expiry in the past removes the stored cookie of that
// host, path and name.
bool store_cookie_record(cookie_record cookie);

// Removes the stored cookie of that host, path and name only while it still has that
// value; true when one was removed.
bool remove_cookie_record(const cookie_record& cookie);

// The Cookie header value for a request to host and path ("a=1; b=2"), empty when no
// stored cookie applies. Secure cookies go only to secure requests.
std::string cookie_header_for(std::string_view host, std::string_view path, bool secure);

// Every cookie stored and not expired, oldest first.
std::vector<cookie_record> stored_cookie_records();

// Forgets every cookie (the listener is not told).
void clear_cookie_store();

// Called after every change of the store: a cookie added or replaced (removed false) or
// removed (removed true; an expiry in the past gives the cookie as it was stored).
// Storing a cookie exactly as it is already stored is no change. Runs on the thread that
// made the change, outside the store's lock, and may use the store itself.
using cookie_listener = std::function<void(const cookie_record& cookie, bool removed)>;

// Sets the one listener, replacing the one before; an empty function removes it.
void set_cookie_listener(cookie_listener listener);

}  // namespace talmeric::internet
