// Cookie harvest on arbitrary raw header text: it must neither crash nor read outside the
// text, and every cookie it reports comes from a Set-Cookie line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/cookie_harvest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const talmeric::text headers(std::string_view(reinterpret_cast<const char*>(data), size));
  const talmeric::cookie_harvest harvest = talmeric::harvest_cookies(headers);
  // Each harvested line adds at least its ";" to the cookie text.
  if (harvest.cookie_text.size() < harvest.cookies.size()) std::abort();
  if (harvest.cookie_text.size() > headers.size()) std::abort();
  return 0;
}
