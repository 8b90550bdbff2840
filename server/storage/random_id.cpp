/*
 * Turns 16 bytes from getrandom() into hex text.
 */
#include "server/storage/random_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace talmeric::service {

std::string random_hex_id() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May give fewer bytes than asked for, so the loop goes on from filled; otherwise the id could
    // end in zeros.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id;
  id.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    // High half first: byte 0x3A becomes "3a".
    id += HEX[byte >> 4];
    id += HEX[byte & 0xF];
  }
  return id;
}

}  // namespace talmeric::service
