/*
 * Holds bytes in a queue of equal chunks: append fills the last chunk and adds another when it is
 * full, while read empties the first and frees each chunk it finishes. size_ counts the unread
 * bytes and has to move in step with both offsets.
 */
#include "platform/internet/body_store.h"

#include <algorithm>
#include <cstring>

namespace talmeric::internet {

void body_store::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (chunks_.empty() || back_fill_ == chunk_size) {
      // Default-initialised: the pages are touched only as bytes are written into them.
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size));
      back_fill_ = 0;
    }
    const std::size_t count = std::min(bytes.size(), chunk_size - back_fill_);
    std::memcpy(chunks_.back().get() + back_fill_, bytes.data(), count);
    back_fill_ += count;
    size_ += count;
    bytes.remove_prefix(count);
  }
}

std::size_t body_store::read(char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count && size_ > 0) {
    // Only the last chunk can be partly filled, so a sole chunk ends at back_fill_ and an earlier
    // one at chunk_size.
    const std::size_t chunk_end = chunks_.size() == 1 ? back_fill_ : chunk_size;
    const std::size_t n = std::min(count - done, chunk_end - front_offset_);
    std::memcpy(out + done, chunks_.front().get() + front_offset_, n);
    front_offset_ += n;
    done += n;
    size_ -= n;
    if (front_offset_ == chunk_end) {
      chunks_.pop_front();
      front_offset_ = 0;
      if (chunks_.empty()) back_fill_ = 0;
    }
  }
  return done;
}

}  // namespace talmeric::internet
