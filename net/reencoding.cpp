#include "net/reencoding.h"

#include <cstddef>
#include <string>

#include "text/bytes.h"
#include "text/text_ops.h"

namespace talmeric {

namespace {

// Units held as little-endian byte pairs, to and from UTF-16 code units.
std::u16string units_of(const byte_string& bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes.bytes()[i]) |
                                          static_cast<unsigned char>(bytes.bytes()[i + 1]) << 8));
  }
  return units;
}

void store_units(const std::u16string& units, byte_string& bytes) {
  for (std::size_t i = 0; i < units.size() && 2 * i + 1 < bytes.size(); ++i) {
    bytes.bytes()[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes.bytes()[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
}

// Converts a text in code_page into a buffer of n units made with zero_bytes; n counts
// the terminating zero unit.
byte_string converted_units(const text& source, UINT code_page) {
  const int n = MultiByteToWideChar(code_page, 0, source.c_str(), -1, nullptr, 0);
  byte_string buffer = zero_bytes(n * 2);
  if (n > 0) {
    std::u16string units(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(code_page, 0, source.c_str(), -1, units.data(), n);
    store_units(units, buffer);
  }
  return buffer;
}

// The units up to the first zero unit (or the end), with a terminating zero unit.
std::u16string terminated_units(const byte_string& bytes) {
  std::u16string units = units_of(bytes);
  units.resize(units.find(u'\0') == std::u16string::npos ? units.size() : units.find(u'\0'));
  units.push_back(u'\0');
  return units;
}

}  // namespace

text utf8_to_gbk(const text& utf8) {
  return utf16_to_multibyte(multibyte_to_utf16(utf8, CP_UTF8), 936);
}

text big5_to_simplified_gbk(const text& big5) {
  return gbk_to_simplified(big5_to_gbk(big5));
}

text big5_to_gbk(const text& big5) {
  const byte_string buffer = converted_units(big5, 950);
  const std::u16string units = units_of(buffer);
  const int w = static_cast<int>(units.size());
  // A default character of one zero byte: a character without a code page 936 form
  // ends the text there.
  const char zero_default[2] = {'\0', '\0'};
  const int m = WideCharToMultiByte(936, 0, units.data(), w, nullptr, 0, zero_default, nullptr);
  text converted = space_text(m);
  std::string out(converted.bytes());
  if (m > 0) {
    WideCharToMultiByte(936, 0, units.data(), w, out.data(), m, zero_default, nullptr);
  }
  return text(out);
}

text gbk_to_simplified(const text& gbk) {
  const int len = byte_length(gbk);
  std::string out = space_text(len).bytes();
  if (len > 0) {
    LCMapStringA(LOCALE_CHINESE_PRC, LCMAP_SIMPLIFIED_CHINESE, gbk.c_str(), len, out.data(), len);
  }
  return text(out);
}

byte_string multibyte_to_utf16(const text& source, UINT code_page) {
  return converted_units(source, code_page);
}

text utf16_to_multibyte(const byte_string& units_bytes, UINT code_page) {
  const std::u16string units = terminated_units(units_bytes);
  const int m =
      WideCharToMultiByte(TEXT_CODE_PAGE, 0, units.data(), -1, nullptr, 0, nullptr, nullptr);
  // Twice the text code page's size leaves room for a code page that needs two bytes
  // where it needs one; a code page that needs even more gets its own size.
  const int needed =
      WideCharToMultiByte(code_page, 0, units.data(), -1, nullptr, 0, nullptr, nullptr);
  const int capacity = needed > m * 2 ? needed : m * 2;
  std::string out = space_text(capacity).bytes();
  if (capacity > 0) {
    WideCharToMultiByte(code_page, 0, units.data(), -1, out.data(), capacity, nullptr, nullptr);
  }
  return text(out);
}

}  // namespace talmeric
