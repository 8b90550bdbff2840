/*
 * Joins, cuts and creates counted byte strings in which zeros are ordinary data; results are new
 * values, and the arguments stay unchanged.
 */
#include "text/bytes.h"

#include <algorithm>
#include <string>

namespace talmeric {

byte_string join_bytes(std::initializer_list<byte_string> parts) {
  std::string joined;
  for (const byte_string& part : parts) joined += part.bytes();
  return byte_string(std::move(joined));
}

byte_string leading_bytes(const byte_string& bytes, std::int32_t n) {
  if (n <= 0) return byte_string();
  return byte_string(bytes.view().substr(0, static_cast<std::size_t>(n)));
}

byte_string zero_bytes(std::int32_t n) {
  // Must come before the cast: -1 as size_t would ask for an enormous allocation.
  if (n <= 0) return byte_string();
  return byte_string(std::string(static_cast<std::size_t>(n), '\0'));
}

}  // namespace talmeric
