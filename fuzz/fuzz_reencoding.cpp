// The re-encodings on arbitrary bytes: no crash, no zero byte in any result, and the
// simplification keeps the byte length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/reencoding.h"

namespace {

void check_text(const talmeric::text& result) {
  if (result.view().find('\0') != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talmeric;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const text input(bytes);

  check_text(utf8_to_gbk(input));
  check_text(big5_to_gbk(input));
  check_text(big5_to_simplified_gbk(input));

  const text simplified = gbk_to_simplified(input);
  check_text(simplified);
  if (simplified.size() != input.size()) std::abort();

  // UTF-16 units: whole units ending with a zero unit.
  const byte_string units = multibyte_to_utf16(input, 936);
  if (units.size() < 2 || units.size() % 2 != 0) std::abort();
  if (units.bytes()[units.size() - 1] != 0 || units.bytes()[units.size() - 2] != 0) std::abort();
  check_text(utf16_to_multibyte(units));
  check_text(utf16_to_multibyte(byte_string(bytes), 65001));
  return 0;
}
