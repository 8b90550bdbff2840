// parse_integer: any input gives a value that format_integer writes and parse_integer
// reads back unchanged, and full-width folding never adds bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "text/numbers.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  const text source = in.next_text();

  const std::int32_t value = parse_integer(source);
  fuzz::require(parse_integer(format_integer(value)) == value);
  const text folded = fold_full_width(source);
  fuzz::require(!fuzz::has_zero_byte(folded));
  fuzz::require(folded.size() <= source.size());
  fuzz::require(parse_integer(folded) == value);
  return 0;
}
