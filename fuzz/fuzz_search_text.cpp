// search_text: the answer is -1 or a position inside the text where sought really is,
// and searching again from that position finds the same place.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_input.h"
#include "text/text_ops.h"

using namespace talmeric;

namespace {

// Folds ASCII letters only, so 'Q' and 'q' compare equal while bytes from 0x80 up must match
// exactly.
unsigned char fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  const bool give_start = in.next_bool();
  const bool ignore_case = in.next_bool();
  const std::int32_t start_value = in.next_small_int32();
  const std::optional<std::int32_t> start =
      give_start ? std::optional<std::int32_t>(start_value) : std::nullopt;
  const text sought = in.next_text();
  const text source = in.next_text();

  const std::int32_t at = search_text(source, sought, start, ignore_case);
  // Positions count from 1 and -1 means no match, so 0 is never a valid answer.
  fuzz::require(at == -1 || (at >= 1 && at <= byte_length(source)));
  if (at == -1 || sought.empty()) return 0;
  // Must hold before the loop, which reads the source without further bounds checks: a match at 3
  // of 2 bytes needs a source of at least 4.
  fuzz::require(static_cast<std::size_t>(at - 1) + sought.size() <= source.size());
  for (std::size_t k = 0; k < sought.size(); ++k) {
    const unsigned char a = source.byte_at(static_cast<std::size_t>(at - 1) + k);
    const unsigned char b = sought.byte_at(k);
    fuzz::require(ignore_case ? fold(a) == fold(b) : a == b);
  }
  // A start of zero or below passes here by itself, since a match is already known to be at least
  // 1.
  if (start) fuzz::require(at >= *start);
  fuzz::require(search_text(source, sought, at, ignore_case) == at);
  return 0;
}
