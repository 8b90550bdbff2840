// The cookie that tells one presence-page client from another.
#pragma once

#include <cstddef>
#include <optional>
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

// The keys presence cookies are signed with. A cookie is "ID.MAC": a fresh random id and
// the first 128 bits of HMAC-SHA256(key, ID), so only the service can make one, and an id
// a client makes up is not counted. Every instance must hold the same keys. To change the
// key without logging everyone out, the new key becomes current and the old one
// previous: cookies signed with either are taken, and new ones are signed with the new.
class cookie_keys {
 public:
  // Keys of at least MIN_KEY_BYTES bytes; previous may be empty.
  static constexpr std::size_t MIN_KEY_BYTES = 16;
  cookie_keys(std::string current, std::string previous);
  // A key of 32 random bytes, known to this process only.
  static cookie_keys random();

  // A new signed cookie value; empty when no random bytes could be had.
  std::string issue() const;
  // The cookie value of id signed with the current key.
  std::string sign(std::string_view id) const;

  struct verdict {
    std::string id;      // the client id, empty when the header holds no valid cookie
    bool stale = false;  // signed with the previous key: to be signed anew
  };
  verdict verify(std::string_view cookie_header) const;

 private:
  std::string mac(std::string_view id, const std::string& key) const;

  std::string current_;
  std::string previous_;
};

// The keys from key files (the first line of each, at least MIN_KEY_BYTES bytes): current
// from current_path, the previous one from previous_path when not empty. Empty, with the
// reason in error, when one cannot be read or is too short. Never puts a key in error.
std::optional<cookie_keys> read_cookie_keys(const std::string& current_path,
                                            const std::string& previous_path, std::string& error);

}  // namespace talmeric::service
