// Texts and byte strings: the two value types every part of the program passes around.
//
// A text is a run of code page 936 (GBK) bytes that never holds a zero byte; a byte
// string is a counted run of bytes that may hold zeros. They are distinct types so that
// a signature says which one it takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace talmeric {

class byte_string;

class text {
 public:
  text() = default;
  // Takes the bytes up to, not including, the first zero byte.
  explicit text(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}
  explicit text(const char* bytes) : text(std::string_view(bytes)) {}
  // Takes the bytes over, cut at the first zero byte, without copying them.
  explicit text(std::string&& bytes) : bytes_(std::move(bytes)) {
    const std::size_t zero = bytes_.find('\0');
    if (zero != std::string::npos) bytes_.resize(zero);
  }

  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  unsigned char byte_at(std::size_t index) const {
    return static_cast<unsigned char>(bytes_[index]);
  }

  text& operator+=(const text& other) {
    bytes_ += other.bytes_;
    return *this;
  }
  friend text operator+(text a, const text& b) { return a += b; }
  friend bool operator==(const text&, const text&) = default;
  friend auto operator<=>(const text&, const text&) = default;

 private:
  std::string bytes_;
};

class byte_string {
 public:
  byte_string() = default;
  // Keeps every byte, zeros included.
  explicit byte_string(std::string_view bytes) : bytes_(bytes) {}
  explicit byte_string(std::string&& bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }
  std::string_view view() const { return bytes_; }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const byte_string&, const byte_string&) = default;

 private:
  std::string bytes_;
};

}  // namespace talmeric
