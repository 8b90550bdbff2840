// The in-memory stream that carries one fetch_record from the driver to the exchange
// worker and back.
//
// Layout from offset 0: seven entries in item order, each a 32-bit little-endian length
// followed by that many bytes. No header, no count. A write goes over the stream from
// offset 0 (bytes past the new record's end stay, as in a stream written over); a read
// takes exactly seven entries from offset 0 and fails when the stream ends first.
//
// The stream is held as a list of segments, not one block: a record written by moving
// keeps each item's own bytes as a segment, and taking the record back moves them out
// again, so a body passes through the channel without being copied.
//
// Not synchronised: the driver and the worker never use it at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/fetch_record.h"

namespace talmeric {

class fetch_channel {
 public:
  fetch_channel() = default;

  // Writes the record from offset 0. False, with the stream unchanged, when an item is
  // too long for a 32-bit length or memory runs out. The moving form takes the items'
  // bytes over without copying them; on failure the record is left as it was.
  bool write_record(const fetch_record& record);
  bool write_record(fetch_record&& record);

  // Reads seven entries from offset 0; nothing when the stream ends before the seventh
  // entry is complete.
  std::optional<fetch_record> read_record() const;

  // Reads like read_record and empties the stream, moving the items out of it when it
  // holds a record as written. Nothing, with the stream unchanged, when it cannot be read.
  std::optional<fetch_record> take_record();

  // How many records have been written into the channel: the driver writes the
  // request, so a count of 1 after the worker has ended means it left no result.
  int records_written() const { return records_written_; }

  // The raw stream, for tests and fuzzing.
  std::string stream_bytes() const;
  void replace_stream_bytes(std::string_view bytes);

 private:
  // Bytes [from, from + count) of the stream, copied.
  std::string copy_range(std::size_t from, std::size_t count) const;

  // When entries_written_, segments 2k and 2k+1 are the length and the bytes of item
  // k + 1, and whatever follows them is the tail of an older, longer record.
  std::vector<std::string> segments_;
  std::size_t size_ = 0;
  bool entries_written_ = false;
  int records_written_ = 0;
};

}  // namespace talmeric
