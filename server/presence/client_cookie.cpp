#include "server/presence/client_cookie.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <fstream>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "server/storage/random_id.h"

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
  return random_hex_id();
}

std::string client_id_from_cookies(std::string_view cookie_header) {
  while (!cookie_header.empty()) {
    const auto end = cookie_header.find(';');
    const std::string_view pair = trim(cookie_header.substr(0, end));
    cookie_header =
        end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(pair.substr(0, equals)) != CLIENT_COOKIE_NAME) continue;
    const std::string_view value = trim(pair.substr(equals + 1));
    if (is_client_id(value)) return std::string(value);
  }
  return {};
}

std::string client_cookie(const std::string& id) {
  return std::string(CLIENT_COOKIE_NAME) + "=" + id +
         "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax";
}

namespace {

constexpr std::size_t MAC_BYTES = 16;

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    out += HEX[bytes[i] >> 4];
    out += HEX[bytes[i] & 0xF];
  }
  return out;
}

bool random_bytes(unsigned char* out, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(out + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

bool is_hex(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The first line of the file at path, without its line end; empty when unreadable.
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

cookie_keys::cookie_keys(std::string current, std::string previous)
    : current_(std::move(current)), previous_(std::move(previous)) {}

cookie_keys cookie_keys::random() {
  std::array<unsigned char, 32> key{};
  // Should the kernel have no random bytes, no cookie can be issued either (issue() asks
  // it too); this key then signs nothing.
  random_bytes(key.data(), key.size());
  return cookie_keys(std::string(reinterpret_cast<const char*>(key.data()), key.size()), {});
}

std::string cookie_keys::mac(std::string_view id, const std::string& key) const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(id.data()), id.size(), digest,
           &length) == nullptr ||
      length < MAC_BYTES) {
    return {};
  }
  return hex(digest, MAC_BYTES);
}

std::string cookie_keys::sign(std::string_view id) const {
  const std::string signature = mac(id, current_);
  if (signature.empty()) return {};
  return std::string(id) + "." + signature;
}

std::string cookie_keys::issue() const {
  const std::string id = new_client_id();
  return id.empty() ? std::string() : sign(id);
}

cookie_keys::verdict cookie_keys::verify(std::string_view cookie_header) const {
  while (!cookie_header.empty()) {
    const auto end = cookie_header.find(';');
    const std::string_view pair = trim(cookie_header.substr(0, end));
    cookie_header =
        end == std::string_view::npos ? std::string_view{} : cookie_header.substr(end + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trim(pair.substr(0, equals)) != CLIENT_COOKIE_NAME) continue;
    const std::string_view value = trim(pair.substr(equals + 1));
    const std::string_view id = value.substr(0, 2 * ID_BYTES);
    if (value.size() != 2 * ID_BYTES + 1 + 2 * MAC_BYTES || value[2 * ID_BYTES] != '.' ||
        !is_hex(id, 2 * ID_BYTES)) {
      continue;
    }
    const std::string_view given = value.substr(2 * ID_BYTES + 1);
    const auto matches = [&](const std::string& key) {
      if (key.empty()) return false;
      const std::string expected = mac(id, key);
      return expected.size() == given.size() &&
             CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
    };
    if (matches(current_)) return {std::string(id), false};
    if (matches(previous_)) return {std::string(id), true};
  }
  return {};
}

std::optional<cookie_keys> read_cookie_keys(const std::string& current_path,
                                            const std::string& previous_path, std::string& error) {
  const auto read = [&](const std::string& path) -> std::optional<std::string> {
    std::optional<std::string> key = first_line(path);
    if (!key) {
      error = "cannot read the cookie key file " + path;
    } else if (key->size() < cookie_keys::MIN_KEY_BYTES) {
      error = "the cookie key in " + path + " is shorter than " +
              std::to_string(cookie_keys::MIN_KEY_BYTES) + " bytes";
      key.reset();
    }
    return key;
  };
  std::optional<std::string> current = read(current_path);
  if (!current) return std::nullopt;
  std::string previous;
  if (!previous_path.empty()) {
    std::optional<std::string> old = read(previous_path);
    if (!old) return std::nullopt;
    previous = std::move(*old);
  }
  return cookie_keys(std::move(*current), std::move(previous));
}

}  // namespace talmeric::service
