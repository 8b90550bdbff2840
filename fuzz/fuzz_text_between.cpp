// text_between: the result is a piece of the input, holds no zero byte, and, when not
// empty, is followed in the input by the end marker.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "net/substring.h"
#include "text/text_ops.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  const bool case_sensitive = in.next_bool();
  const std::int32_t start_position = in.next_small_int32();
  const text start_marker = in.next_text();
  const text end_marker = in.next_text();
  const text source = in.next_text();

  const text piece = text_between(source, start_marker, end_marker, start_position, case_sensitive);
  fuzz::require(!fuzz::has_zero_byte(piece));
  fuzz::require(source.view().find(piece.view()) != std::string_view::npos);
  if (!piece.empty()) {
    fuzz::require(!end_marker.empty());
    // With exact case and no placeholder, the end marker follows the piece in the input.
    if (case_sensitive && end_marker.view().find('#') == std::string_view::npos) {
      fuzz::require(source.view().find((piece + end_marker).view()) != std::string_view::npos);
    }
  }
  // The defaults are "from the beginning, ignoring case".
  fuzz::require(text_between(source, start_marker, end_marker) ==
                text_between(source, start_marker, end_marker, 0, false));
  return 0;
}
