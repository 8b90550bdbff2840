// The channel reader on arbitrary bytes: it must neither crash nor read past the stream,
// and a record it reads must write back to the same leading bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/fetch_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  talmeric::fetch_channel channel;
  channel.replace_stream_bytes(bytes);
  const std::optional<talmeric::fetch_record> record = channel.read_record();
  if (!record) return 0;

  std::size_t used = 0;
  for (const talmeric::byte_string& item : record->items) used += 4 + item.size();
  if (used > size) std::abort();

  // Written over the same stream, the record reproduces the bytes it was read from.
  talmeric::fetch_channel rewritten;
  rewritten.replace_stream_bytes(bytes);
  if (!rewritten.write_record(*record)) std::abort();
  if (rewritten.stream_bytes() != bytes) std::abort();
  return 0;
}
