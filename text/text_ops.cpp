/*
 * Cuts, searches, replaces, trims and compares code page 936 texts, with positions and lengths
 * counted in bytes and positions starting at 1. Searching, replacing, trimming and lowercasing
 * walk from the front, taking a byte of 0x80 or more together with its successor, because a second
 * byte alone can look like ASCII or a lead byte. The cutting functions and the range replacement
 * work on plain byte offsets and can split such a pair. No state is shared, and results are
 * returned as new values.
 */
#include "text/text_ops.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace talmeric {

namespace {

bool is_lead_byte(unsigned char byte) {
  return byte >= 0x80;
}

unsigned char fold_ascii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Whether the stretch at `at` equals the non-empty `sought`, byte for byte or with ASCII
// letters folded.
bool matches_at(std::string_view bytes, std::size_t at, std::string_view sought, bool fold_case) {
  // The caller must ensure that at + sought.size() stays within bytes, since neither branch checks
  // it; both walking loops do so in their conditions. The first-byte test merely spares most
  // memcmp calls.
  if (!fold_case) {
    return bytes[at] == sought[0] &&
           std::memcmp(bytes.data() + at, sought.data(), sought.size()) == 0;
  }
  for (std::size_t k = 0; k < sought.size(); ++k) {
    if (fold_ascii(static_cast<unsigned char>(bytes[at + k])) !=
        fold_ascii(static_cast<unsigned char>(sought[k]))) {
      return false;
    }
  }
  return true;
}

std::int32_t to_int32(std::size_t n) {
  return static_cast<std::int32_t>(n);
}

}  // namespace

text bytes_to_text(const byte_string& bytes) {
  return text(bytes.view());
}

text bytes_to_text(byte_string&& bytes) {
  // Hands the buffer over instead of copying it, so the caller must not rely on the argument's
  // contents afterwards. The text is still cut at the first zero byte.
  return text(std::move(bytes.bytes()));
}

byte_string text_as_bytes(const text& source) {
  return byte_string(source.view());
}

std::int32_t byte_length(const text& source) {
  return to_int32(source.size());
}

std::int32_t byte_length(const byte_string& bytes) {
  return to_int32(bytes.size());
}

text join_texts(std::initializer_list<text> parts) {
  std::string joined;
  for (const text& part : parts) joined += part.bytes();
  return text(joined);
}

text left_part(const text& source, std::int32_t n) {
  if (n <= 0) return text();
  return text(source.view().substr(0, static_cast<std::size_t>(n)));
}

text right_part(const text& source, std::int32_t n) {
  if (n <= 0) return text();
  // Limiting keep to the size stops the subtraction below from wrapping. For "abcde" and n = 2,
  // keep is 2 and the cut starts at offset 3, giving "de".
  const std::size_t keep = std::min(source.size(), static_cast<std::size_t>(n));
  return text(source.view().substr(source.size() - keep));
}

text middle_part(const text& source, std::int32_t start, std::int32_t n) {
  // A start past the end must be caught here, because substr throws when its offset exceeds the
  // size. An n that is too large needs no check, as substr shortens it.
  if (start < 1 || static_cast<std::size_t>(start) > source.size() || n <= 0) return text();
  return text(
      source.view().substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(n)));
}

std::int32_t search_text(const text& source, const text& sought, std::optional<std::int32_t> start,
                         bool ignore_case) {
  const std::string_view bytes = source.view();
  const std::string_view wanted = sought.view();
  // Widened to 64 bits so that subtracting 1 from the smallest int32 cannot overflow. A missing,
  // zero or negative start means the first byte.
  const std::int64_t first = start ? std::max<std::int64_t>(std::int64_t{*start} - 1, 0) : 0;
  if (first >= static_cast<std::int64_t>(bytes.size())) return -1;
  // Tested after the range check, so an empty source gives -1 even for an empty sought text.
  // Otherwise the answer is 1, whatever the start.
  if (wanted.empty()) return 1;
  // Walk by characters, so a match is found only where a character begins.
  std::size_t i = static_cast<std::size_t>(first);
  while (bytes.size() - i >= wanted.size()) {
    const bool lead = is_lead_byte(static_cast<unsigned char>(bytes[i]));
    if (lead && i + 1 == bytes.size()) break;  // half a character is never a match
    if (matches_at(bytes, i, wanted, ignore_case)) return to_int32(i + 1);
    // Stepping over whole pairs prevents matches across two characters: in B0 A1 B0 A1, the sought
    // A1 B0 is tried at offsets 0 and 2 only, so the result is -1.
    i += lead ? 2 : 1;
    if (i > bytes.size()) break;
  }
  return -1;
}

text replace_range(const text& source, std::int32_t start, std::int32_t n,
                   const std::optional<text>& replacement) {
  const std::int64_t length = static_cast<std::int64_t>(source.size());
  // Clamping makes a start below 1 act at the front and one past the end append. With "abcdef",
  // start 3 and n 2, at is 2 and removed is 2, leaving "abef" with the replacement going in after
  // "ab".
  const std::int64_t at = std::clamp<std::int64_t>(std::int64_t{start} - 1, 0, length);
  const std::int64_t removed = std::min<std::int64_t>(std::max<std::int32_t>(n, 0), length - at);
  std::string result = source.bytes();
  result.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(removed));
  if (replacement && !replacement->empty()) {
    result.insert(static_cast<std::size_t>(at), replacement->bytes());
  }
  return text(result);
}

text replace_occurrences(const text& source, const text& old_text,
                         const std::optional<text>& new_text, std::optional<std::int32_t> start,
                         std::optional<std::int32_t> count, bool case_sensitive) {
  const std::string_view bytes = source.view();
  const std::string_view old_bytes = old_text.view();
  const std::int64_t skip = std::int64_t{start.value_or(1)} - 1;
  // Zero returns the source unchanged, while a negative or missing count sets no limit.
  const std::int32_t limit = count.value_or(-1);
  if (bytes.empty() || old_bytes.empty() || skip >= static_cast<std::int64_t>(bytes.size()) ||
      limit == 0) {
    return source;
  }
  const std::string_view replacement = new_text ? new_text->view() : std::string_view();
  std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(skip, 0));
  std::string result(bytes.substr(0, i));
  std::int32_t made = 0;
  while (bytes.size() - i >= old_bytes.size()) {
    if (matches_at(bytes, i, old_bytes, !case_sensitive)) {
      result += replacement;
      // Moves past the match in the source, so inserted text is not searched again. Replacing "aa"
      // by "a" in "aaa" makes one replacement, then copies the remaining "a", giving "aa".
      i += old_bytes.size();
      ++made;
      if (limit > 0 && made == limit) break;
    } else if (is_lead_byte(static_cast<unsigned char>(bytes[i]))) {
      if (i + 1 == bytes.size()) {  // a lead byte without its second byte is dropped
        i = bytes.size();
        break;
      }
      result.append(bytes.substr(i, 2));
      i += 2;
    } else {
      result += bytes[i];
      ++i;
    }
  }
  // Copies whatever the loop left: the rest after the count is reached, or a tail shorter than the
  // old text.
  result.append(bytes.substr(i));
  return text(result);
}

text trim_spaces(const text& source) {
  const std::string_view bytes = source.view();
  // Character boundaries are known only walking from the front: remember where the
  // first non-space character begins and where the last one ends.
  std::size_t begin = bytes.size();
  // These starting values form an empty range, so a text of spaces alone still has begin >= end
  // after the walk. For " a b " they become 1 and 4, which keeps the inner space.
  std::size_t end = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const bool lead = is_lead_byte(static_cast<unsigned char>(bytes[i]));
    if (lead && i + 1 == bytes.size()) break;  // a lead byte without its second byte is dropped
    const std::size_t width = lead ? 2 : 1;
    const bool space = bytes[i] == ' ' || (static_cast<unsigned char>(bytes[i]) == 0xA1 && lead &&
                                           static_cast<unsigned char>(bytes[i + 1]) == 0xA1);
    if (!space) {
      begin = std::min(begin, i);
      end = i + width;
    }
    i += width;
  }
  if (begin >= end) return text();
  return text(bytes.substr(begin, end - begin));
}

text lower_ascii(const text& source) {
  std::string result = source.bytes();
  for (std::size_t i = 0; i < result.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(result[i]);
    if (is_lead_byte(byte)) {
      // A second byte may lie between 'A' and 'Z', and folding it would turn the pair into another
      // character.
      ++i;  // both bytes of a two-byte character stay as they are
    } else {
      result[i] = static_cast<char>(fold_ascii(byte));
    }
  }
  return text(result);
}

text space_text(std::int32_t n) {
  if (n <= 0) return text();
  return text(std::string(static_cast<std::size_t>(n), ' '));
}

// Orders by unsigned byte value, and a text that is a prefix of the other comes first. Case can
// change the order: "Z" against "a" gives -1 when case counts, but 1 when folded, as 'z' follows
// 'a'.
std::int32_t compare_texts(const text& a, const text& b, bool case_sensitive) {
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    unsigned char p = static_cast<unsigned char>(x[i]);
    unsigned char q = static_cast<unsigned char>(y[i]);
    if (!case_sensitive) {
      p = fold_ascii(p);
      q = fold_ascii(q);
    }
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

}  // namespace talmeric
