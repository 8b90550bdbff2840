// Splits a fuzzer's bytes into the arguments of the function under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "text/text.h"

namespace talmeric::fuzz {

class input {
 public:
  input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // A text up to the next 0xFF 0x00 separator (or the end); the zero bytes a text cannot
  // hold are cut off by the text type itself.
  text next_text() {
    const std::size_t end = rest_.find(std::string_view("\xFF\x00", 2));
    const std::string_view part = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 2);
    return text(part);
  }

  std::int32_t next_int32() {
    std::uint32_t value = 0;
    const std::size_t n = rest_.size() < 4 ? rest_.size() : 4;
    std::memcpy(&value, rest_.data(), n);
    rest_.remove_prefix(n);
    return static_cast<std::int32_t>(value);
  }

  // A small position or count, more useful than the whole 32-bit range most of the time.
  std::int32_t next_small_int32() {
    const std::int32_t value = next_int32();
    return (value & 0x100) != 0 ? value : (value % 40);
  }

  bool next_bool() {
    if (rest_.empty()) return false;
    const bool value = (rest_[0] & 1) != 0;
    rest_.remove_prefix(1);
    return value;
  }

 private:
  std::string_view rest_;
};

// A broken property: says where (the replay programs have no stack trace to show) and
// aborts.
inline void require(bool condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "property broken at %s:%d\n", file, line);
  std::abort();
}

inline bool has_zero_byte(const text& value) {
  return value.view().find('\0') != std::string_view::npos;
}

}  // namespace talmeric::fuzz
