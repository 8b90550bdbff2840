// text_before: the result is a prefix of the input that stops right before the marker.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "net/substring.h"
#include "text/text_ops.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  const bool ignore_case = in.next_bool();
  const std::int32_t start_position = in.next_small_int32();
  const text marker = in.next_text();
  const text source = in.next_text();

  const text before = text_before(source, marker, start_position, ignore_case);
  fuzz::require(!fuzz::has_zero_byte(before));
  // substr cuts its count to what the source holds, so a result longer than the source compares
  // unequal and fails.
  fuzz::require(source.view().substr(0, before.size()) == before.view());
  if (!before.empty()) {
    // Positions count from 1, so a result of "ab" puts the marker at 3. Searching from there must
    // answer 3 itself, which shows that the marker begins right after the prefix.
    const std::int32_t at = byte_length(before) + 1;
    fuzz::require(search_text(source, marker, at, ignore_case) == at);
  }
  return 0;
}
