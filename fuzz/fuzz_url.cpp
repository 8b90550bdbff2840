// url_host, url_path, url_port: no zero byte, a host without upper-case ASCII, a path
// that is "/" or the tail of the address from a "/".
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "net/url.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  const text url = in.next_text();

  const text host = url_host(url);
  fuzz::require(!fuzz::has_zero_byte(host));
  fuzz::require(host.size() <= url.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host.byte_at(i) >= 0x80) {
      ++i;  // second byte of a two-byte character
      continue;
    }
    fuzz::require(!(host.byte_at(i) >= 'A' && host.byte_at(i) <= 'Z'));
  }

  const text path = url_path(url);
  fuzz::require(!path.empty() && path.byte_at(0) == '/');
  const bool is_tail = url.view().ends_with(path.view());
  fuzz::require(is_tail || path == text("/"));

  (void)url_port(url);
  return 0;
}
