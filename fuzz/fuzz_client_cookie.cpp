// The presence cookie read from a Cookie header (server/presence/client_cookie.cpp): the
// plain client id, and the signed "ID.MAC" form checked against the current and the
// previous key.
//
// Checked: an id read is 32 lower-case hex digits found in the header; a signed id is
// taken only with a MAC made by one of the keys (a stale verdict only for the previous
// one); and a cookie the service signs, put anywhere among the header's pairs, is taken
// back unless a valid one comes before it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "server/presence/client_cookie.h"

using namespace talmeric;
using service::cookie_keys;

namespace {

bool is_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  static const cookie_keys keys("current key, sixteen bytes or more", "the previous key, as long");
  static const cookie_keys old_keys("the previous key, as long", "");

  const std::string plain = service::client_id_from_cookies(header);
  fuzz::require(plain.empty() || (is_id(plain) && header.find(plain) != std::string_view::npos));

  const cookie_keys::verdict verdict = keys.verify(header);
  if (!verdict.id.empty()) {
    fuzz::require(is_id(verdict.id));
    const std::string signed_value =
        verdict.stale ? old_keys.sign(verdict.id) : keys.sign(verdict.id);
    // The cookie taken is in the header as the key in question signs it.
    fuzz::require(header.find(signed_value) != std::string_view::npos);
  } else {
    fuzz::require(!verdict.stale);
  }

  // A cookie of ours after the header's own pairs: taken, unless one came before.
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string ours = std::string(service::CLIENT_COOKIE_NAME) + "=" + keys.sign(id);
  const cookie_keys::verdict appended = keys.verify(std::string(header) + ";" + ours);
  if (verdict.id.empty()) {
    fuzz::require(appended.id == id && !appended.stale);
  } else {
    fuzz::require(appended.id == verdict.id && appended.stale == verdict.stale);
  }
  const cookie_keys::verdict ahead = keys.verify(ours + ";" + std::string(header));
  fuzz::require(ahead.id == id && !ahead.stale);
  return 0;
}
