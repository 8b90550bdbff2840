/*
 * Makes random client ids, formats the cookie that carries them and reads them back from a Cookie
 * header. The maker and the reader's check both take their length from ID_BYTES, so an id that is
 * handed out is accepted when it returns.
 */
#include "server/client_cookie.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

namespace talmeric::service {

namespace {

constexpr std::size_t ID_BYTES = 16;

bool is_client_id(std::string_view value) {
  return value.size() == 2 * ID_BYTES && std::all_of(value.begin(), value.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string_view trim(std::string_view value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = value.find_last_not_of(" \t");
  return value.substr(first, last - first + 1);
}

}  // namespace

std::string new_client_id() {
  std::array<unsigned char, ID_BYTES> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop carries on
    // from what is already filled.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * ID_BYTES);
  for (unsigned char byte : bytes) {
    // The high half comes first: byte 0xA7 becomes "a7".
    id += HEX[byte >> 4];
    id += HEX[byte & 0xF];
  }
  return id;
}

std::string client_id_from_cookies(std::string_view cookie_header) {
  while (!cookie_header.empty()) {
    const auto end = cookie_header.find(';');
    // Without a semicolon, end is npos and substr takes all that is left.
    const std::string_view pair = trim(cookie_header.substr(0, end));
    cookie_header =
        end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(pair.substr(0, equals)) != CLIENT_COOKIE_NAME) continue;
    const std::string_view value = trim(pair.substr(equals + 1));
    // A malformed value does not end the search; a later cookie of the same name may still supply
    // the id.
    if (is_client_id(value)) return std::string(value);
  }
  return {};
}

std::string client_cookie(const std::string& id) {
  return std::string(CLIENT_COOKIE_NAME) + "=" + id +
         "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";
}

}  // namespace talmeric::service
