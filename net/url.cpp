/*
 * Splits a URL by text searches on 1-based positions; url_path builds on url_host, while url_port
 * cuts out its own host and port part.
 */
#include "net/url.h"

#include "text/numbers.h"
#include "text/text_ops.h"

namespace talmeric {

text url_host(const text& url) {
  text host = replace_occurrences(url, text("https://"), text(), std::nullopt, std::nullopt, true);
  host = replace_occurrences(host, text("http://"), text(), std::nullopt, std::nullopt, true);
  const std::int32_t slash = search_text(host, text("/"));
  if (slash > 0) host = left_part(host, slash - 1);
  host = lower_ascii(host);
  const std::int32_t colon = search_text(host, text(":"));
  if (colon > 0) host = left_part(host, colon - 1);
  return lower_ascii(host);
}

text url_path(const text& url) {
  const std::int32_t host_at = search_text(url, url_host(url), 1, true);
  const std::optional<std::int32_t> from =
      host_at > 0 ? std::optional<std::int32_t>(host_at) : std::nullopt;
  const std::int32_t slash = search_text(url, text("/"), from, true);
  if (slash <= 0) return text("/");
  return right_part(url, byte_length(url) - slash + 1);
}

std::int32_t url_port(const text& url) {
  text host_and_port;
  if (compare_texts(left_part(url, 7), text("http://"), false) == 0) {
    const std::int32_t slash = search_text(url, text("/"), 8);
    host_and_port = slash > 0 ? middle_part(url, 8, slash - 8) : replace_range(url, 1, 7);
  } else {
    const std::int32_t slash = search_text(url, text("/"));
    host_and_port = slash > 0 ? left_part(url, slash - 1) : url;
  }
  const std::int32_t colon = search_text(host_and_port, text(":"));
  const text port =
      colon > 0 ? right_part(host_and_port, byte_length(host_and_port) - colon) : text("80");
  return truncate_to_int32(parse_number(port));
}

}  // namespace talmeric
