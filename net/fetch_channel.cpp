/*
 * Moves records in and out of a list of string segments that together stand for one continuous
 * stream. A write builds the whole new list beside the old one before replacing it, which is why a
 * failed write changes nothing. entries_written_ tells take_record whether it can lift the items
 * straight out of the segments or must parse the bytes through read_record.
 */
#include "net/fetch_channel.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace talmeric {

namespace {

constexpr std::size_t length_size = 4;

std::string encoded_length(std::uint32_t length) {
  std::string out(length_size, '\0');
  for (std::size_t i = 0; i < length_size; ++i) {
    // Low byte first: 300 (0x12C) becomes 2C 01 00 00.
    out[i] = static_cast<char>((length >> (8 * i)) & 0xFFu);
  }
  return out;
}

std::uint32_t decoded_length(std::string_view bytes) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < length_size; ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from sign-extending into the higher
    // bits.
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  }
  return length;
}

}  // namespace

std::string fetch_channel::copy_range(std::size_t from, std::size_t count) const {
  std::string out;
  out.reserve(count);
  std::size_t segment_start = 0;
  for (const std::string& segment : segments_) {
    if (out.size() == count) break;
    const std::size_t segment_end = segment_start + segment.size();
    if (segment_end > from) {
      // With segments of 4 and 10 bytes, from 6 and count 5, the first is skipped; in the second
      // begin is 6 - 4 = 2 and n is min(8, 5) = 5.
      const std::size_t begin = std::max(from, segment_start) - segment_start;
      const std::size_t n = std::min(segment.size() - begin, count - out.size());
      out.append(segment, begin, n);
    }
    segment_start = segment_end;
  }
  return out;
}

bool fetch_channel::write_record(const fetch_record& record) {
  try {
    // The moving form empties the items it is given, so it gets a copy.
    fetch_record copy = record;
    return write_record(std::move(copy));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool fetch_channel::write_record(fetch_record&& record) {
  std::size_t total = 0;
  for (const byte_string& item : record.items) {
    if (item.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    total += length_size + item.size();
  }
  try {
    std::vector<std::string> written;
    written.reserve(2 * fetch_record::item_count + 1);
    for (const byte_string& item : record.items) {
      written.push_back(encoded_length(static_cast<std::uint32_t>(item.size())));
      written.emplace_back();
    }
    const std::size_t new_size = std::max(size_, total);
    // The tail is read from the old segments, so this must precede their replacement: a 40-byte
    // record over a 50-byte stream keeps the last 10 bytes.
    if (size_ > total) written.push_back(copy_range(total, size_ - total));
    // Nothing below throws: the items' bytes move in only once everything else is ready.
    for (std::size_t k = 0; k < record.items.size(); ++k) {
      written[2 * k + 1].swap(record.items[k].bytes());
    }
    segments_ = std::move(written);
    size_ = new_size;
    entries_written_ = true;
    ++records_written_;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

std::optional<fetch_record> fetch_channel::read_record() const {
  fetch_record record;
  std::size_t offset = 0;
  for (byte_string& item : record.items) {
    if (size_ - offset < length_size) return std::nullopt;
    const std::uint32_t length = decoded_length(copy_range(offset, length_size));
    offset += length_size;
    // Checked before the copy, so a length larger than the stream never sizes an allocation.
    if (size_ - offset < length) return std::nullopt;
    item = byte_string(copy_range(offset, length));
    offset += length;
  }
  return record;
}

std::optional<fetch_record> fetch_channel::take_record() {
  std::optional<fetch_record> record;
  if (entries_written_) {
    record.emplace();
    for (std::size_t k = 0; k < record->items.size(); ++k) {
      record->items[k] = byte_string(std::move(segments_[2 * k + 1]));
    }
  } else {
    record = read_record();
    if (!record) return std::nullopt;
  }
  segments_.clear();
  size_ = 0;
  entries_written_ = false;
  return record;
}

std::string fetch_channel::stream_bytes() const {
  return copy_range(0, size_);
}

void fetch_channel::replace_stream_bytes(std::string_view bytes) {
  segments_.assign(1, std::string(bytes));
  size_ = bytes.size();
  // The single segment has no length/item pairs, so a later take has to parse it.
  entries_written_ = false;
}

}  // namespace talmeric
