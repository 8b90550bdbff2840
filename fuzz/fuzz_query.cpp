// The service's one query decoder (server/http/message.cpp, query_value) on an arbitrary
// query and parameter name.
//
// Checked: a value it finds is the one an independent reading of the first pair of that
// name gives; and a name and value put into a query with every byte percent-encoded
// decode back to themselves, ahead of or behind the rest of the query.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "server/http/message.h"

using namespace talmeric;

namespace {

std::string encode(std::string_view raw) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      out += '+';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.') {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 15];
    }
  }
  return out;
}

int hex_digit(char c) {
  const std::string_view digits = "0123456789abcdef";
  const std::size_t at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A form's decoding, written apart from the service's: nullopt when a "%" is not
// followed by two hex digits.
std::optional<std::string> decode(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      out += ' ';
    } else if (raw[i] != '%') {
      out += raw[i];
    } else if (i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The first pair whose name decodes to name: its decoded value (nullopt when that fails
// to decode); nothing when there is no such pair.
std::optional<std::optional<std::string>> reference(std::string_view query,
                                                    const std::string& name) {
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = pair.find('=');
    if (decode(pair.substr(0, equals)) != name) continue;
    if (equals == std::string_view::npos) return std::optional<std::string>(std::string());
    return decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  // query, then name, then a value, separated by zero bytes.
  const std::size_t first = all.find('\0');
  const std::string_view query = all.substr(0, first);
  std::string_view rest =
      first == std::string_view::npos ? std::string_view() : all.substr(first + 1);
  const std::size_t second = rest.find('\0');
  const std::string name(rest.substr(0, second));
  const std::string value(second == std::string_view::npos ? std::string_view()
                                                           : rest.substr(second + 1));

  const std::optional<std::string> found = http::query_value(query, name);
  const std::optional<std::optional<std::string>> expected = reference(query, name);
  fuzz::require(found == (expected ? *expected : std::nullopt));

  // Encoded, the pair reads back whole: alone, first, and after the query when the query
  // holds no pair of that name already.
  const std::string pair = encode(name) + "=" + encode(value);
  fuzz::require(http::query_value(pair, name) == value);
  fuzz::require(http::query_value(pair + "&" + std::string(query), name) == value);
  if (!expected && !name.empty()) {
    fuzz::require(http::query_value(std::string(query) + "&" + pair, name) == value);
  }
  // A name given bare reads as present and empty.
  if (!name.empty()) fuzz::require(http::query_value(encode(name), name) == std::string());
  return 0;
}
