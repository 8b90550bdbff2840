// parse_number: never NaN; its result survives format_double to 13 digits and back;
// truncating it to an integer is always defined.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "text/numbers.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  const text source = in.next_text();

  const double value = parse_number(source);
  fuzz::require(!std::isnan(value));
  (void)truncate_to_int32(value);
  if (std::isfinite(value)) {
    const text written = format_double(value);
    fuzz::require(!fuzz::has_zero_byte(written));
    const double back = parse_number(written);
    fuzz::require(std::fabs(back - value) <= std::fabs(value) * 1e-12);
  }
  return 0;
}
