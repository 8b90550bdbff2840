/*
 * Looks up request headers and query parameters. Header names match in any letter case and values
 * come back as views into the request, valid only while its headers stay unchanged; query names
 * match exactly, after decoding, and values come back as new strings.
 */
#include "server/http/message.h"

#include <strings.h>

namespace talmeric::http {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be there: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes
      // and gives 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string_view> request::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0) {
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

std::optional<std::string> request::query_value(std::string_view name) const {
  return http::query_value(query, name);
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto equals = pair.find('=');
    const std::optional<std::string> key = form_decode(pair.substr(0, equals));
    // Names are compared decoded, so "%61=1" answers for "a"; a name that cannot be decoded is
    // skipped.
    if (!key || *key != name) continue;
    if (equals == std::string_view::npos) return std::string();
    // The first match decides: "a=%zz&a=1" gives nullopt for "a", the same as a missing name.
    return form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace talmeric::http
