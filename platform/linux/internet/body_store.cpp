/*
 * Queues bytes in separately mapped chunks, filled at the back by append and unmapped at the front
 * by read as soon as they are used up. The offsets and size_ describe the queue together and
 * change together.
 */
#include "platform/linux/internet/body_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace talmeric::internet {

void body_store::chunk_unmapper::operator()(char* chunk) const {
  munmap(chunk, chunk_size);
}

void body_store::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (chunks_.empty() || back_fill_ == chunk_size) {
      // The pages of a new mapping are taken only as bytes are written into them.
      void* mapped =
          mmap(nullptr, chunk_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      // The mapping gets its owner before push_back, so it is unmapped if the queue cannot grow.
      // back_fill_ is reset only afterwards, which keeps the store readable after a throw.
      chunk added(static_cast<char*>(mapped));
      chunks_.push_back(std::move(added));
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
    // With 300000 bytes held, the first chunk ends at 262144 and the last at 37856.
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
