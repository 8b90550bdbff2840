// The in-memory stream that carries one fetch_record from the driver to the exchange
// worker and back.
//
// Layout from offset 0: seven entries in item order, each a 32-bit little-endian length
// followed by that many bytes. No header, no count. A write goes over the stream from
// offset 0 (bytes past the new record's end stay, as in a stream written over); a read
// takes exactly seven entries from offset 0 and fails when the stream ends first.
//
// Not synchronised: the driver and the worker never use it at the same time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/fetch_record.h"

namespace talmeric {

class fetch_channel {
 public:
  fetch_channel() = default;

  // Writes the record from offset 0. False, with the stream unchanged, when an item is
  // too long for a 32-bit length or memory runs out.
  bool write_record(const fetch_record& record);

  // Reads seven entries from offset 0; nothing when the stream ends before the seventh
  // entry is complete.
  std::optional<fetch_record> read_record() const;

  // How many records have been written into the channel: the driver writes the
  // request, so a count of 1 after the worker has ended means it left no result.
  int records_written() const { return records_written_; }

  // The raw stream, for tests and fuzzing.
  const std::string& stream_bytes() const { return stream_; }
  void replace_stream_bytes(std::string_view bytes) { stream_.assign(bytes); }

 private:
  std::string stream_;
  int records_written_ = 0;
};

}  // namespace talmeric
