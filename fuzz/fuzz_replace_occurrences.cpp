// replace_occurrences: no zero byte in the result; replacing a text by itself changes at
// most a lone lead byte at the end; replacing nothing changes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_input.h"
#include "text/text_ops.h"

using namespace talmeric;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::input in(data, size);
  // The values are drawn from the input in this fixed order, whether or not they are used later,
  // so reordering the draws changes what a stored input means.
  const bool give_new = in.next_bool();
  const bool give_start = in.next_bool();
  const bool give_count = in.next_bool();
  const bool case_sensitive = in.next_bool();
  const std::int32_t start_value = in.next_small_int32();
  const std::int32_t count_value = in.next_small_int32();
  const text old_text = in.next_text();
  const text new_value = in.next_text();
  const text source = in.next_text();
  const std::optional<text> new_text = give_new ? std::optional<text>(new_value) : std::nullopt;
  const std::optional<std::int32_t> start =
      give_start ? std::optional<std::int32_t>(start_value) : std::nullopt;
  const std::optional<std::int32_t> count =
      give_count ? std::optional<std::int32_t>(count_value) : std::nullopt;

  const text result = replace_occurrences(source, old_text, new_text, start, count, case_sensitive);
  fuzz::require(!fuzz::has_zero_byte(result));
  // With nothing to look for, or a count of zero, the source must come back byte for byte,
  // whatever the new text and start are.
  if (old_text.empty() || (count && *count == 0)) fuzz::require(result == source);

  const text same = replace_occurrences(source, old_text, old_text, start, count, true);
  const bool unchanged = same == source;
  // For a source of "ab" and a final byte 0x81, a result of "ab" passes: 2 + 1 == 3, the dropped
  // byte is at least 0x80 and the rest agrees. The size comparison comes first, so an empty source
  // never reaches byte_at with a wrapped index.
  const bool lost_last_lead_byte = same.size() + 1 == source.size() &&
                                   source.byte_at(source.size() - 1) >= 0x80 &&
                                   source.view().substr(0, same.size()) == same.view();
  fuzz::require(unchanged || lost_last_lead_byte);

  // The text before the start position is never touched.
  const std::size_t kept = start && *start > 1 ? static_cast<std::size_t>(*start - 1) : 0;
  // Start positions count from 1, so a start of 4 keeps 3 bytes. An absent, zero or negative start
  // keeps 0, which makes the comparison trivial.
  if (kept < source.size()) {
    fuzz::require(result.view().substr(0, kept) == source.view().substr(0, kept));
  }
  return 0;
}
