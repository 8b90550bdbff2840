// A response body as it arrives, kept in fixed-size chunks: nothing is reserved for bytes
// that have not arrived (an announced length is never trusted), growing never copies what
// is already held, and reading it hands back the memory of every chunk read out.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string_view>

namespace talmeric::internet {

class body_store {
 public:
  // Each chunk is a mapping of its own, so that a chunk read out goes back to the system
  // at once, whatever the allocator would do with a block of its size.
  static constexpr std::size_t chunk_size = std::size_t{256} << 10;

  body_store() = default;
  body_store(body_store&&) noexcept = default;
  body_store& operator=(body_store&&) noexcept = default;

  // Appends bytes; may throw std::bad_alloc, keeping what was held before.
  void append(std::string_view bytes);

  // Moves up to count bytes from the front into out; returns how many.
  std::size_t read(char* out, std::size_t count);

  // Bytes held and not read yet.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes of memory held for the body: never more than size() plus one chunk while it
  // arrives, plus two once reading has begun (a partly read first chunk, a partly filled
  // last one).
  std::size_t reserved_bytes() const { return chunks_.size() * chunk_size; }

 private:
  struct chunk_unmapper {
    void operator()(char* chunk) const;
  };
  using chunk = std::unique_ptr<char, chunk_unmapper>;

  std::deque<chunk> chunks_;
  std::size_t front_offset_ = 0;  // read position in the first chunk
  std::size_t back_fill_ = 0;     // bytes used in the last chunk
  std::size_t size_ = 0;
};

}  // namespace talmeric::internet
