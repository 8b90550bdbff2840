#include "net/fetch_channel.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace talmeric {

namespace {

constexpr std::size_t length_size = 4;

void append_length(std::string& out, std::uint32_t length) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((length >> shift) & 0xFFu));
  }
}

std::uint32_t length_at(std::string_view stream, std::size_t offset) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < length_size; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[offset + i])) << (8 * i);
  }
  return length;
}

}  // namespace

bool fetch_channel::write_record(const fetch_record& record) {
  std::size_t total = 0;
  for (const byte_string& item : record.items) {
    if (item.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    total += length_size + item.size();
  }
  try {
    std::string encoded;
    encoded.reserve(total);
    for (const byte_string& item : record.items) {
      append_length(encoded, static_cast<std::uint32_t>(item.size()));
      encoded += item.view();
    }
    if (stream_.size() < encoded.size()) stream_.resize(encoded.size());
    stream_.replace(0, encoded.size(), encoded);
    ++records_written_;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

std::optional<fetch_record> fetch_channel::read_record() const {
  const std::string_view stream = stream_;
  fetch_record record;
  std::size_t offset = 0;
  for (byte_string& item : record.items) {
    if (stream.size() - offset < length_size) return std::nullopt;
    const std::uint32_t length = length_at(stream, offset);
    offset += length_size;
    if (stream.size() - offset < length) return std::nullopt;
    item = byte_string(stream.substr(offset, length));
    offset += length;
  }
  return record;
}

}  // namespace talmeric
