/*
 * Walks a request head once, line by line, and tallies what the verdict needs: Host fields, a
 * Content-Length, and the codings of the Transfer-Encoding lines joined into one list. A folded
 * line is refused during the walk; faults that depend on the whole head wait until it ends, and
 * the first one found is returned. The lines and codings are views into the caller's head, so no
 * header text is copied.
 */
#include "server/http/framing.h"

#include <strings.h>

#include <vector>

namespace talmeric::http {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

framing_fault fault(int status, const char* reason) {
  return {status, reason};
}

}  // namespace

framing_fault check_framing(std::string_view head) {
  std::size_t end = head.find('\n');
  if (end == std::string_view::npos) return fault(400, "malformed request head");
  std::string_view request_line = trim(head.substr(0, end));
  // The CR must go before the version is compared, or "HTTP/1.0\r" would not match.
  if (request_line.ends_with('\r')) request_line.remove_suffix(1);
  const bool http10 = request_line.ends_with("HTTP/1.0");

  std::size_t hosts = 0;
  bool content_length = false;
  std::vector<std::string_view> codings;
  bool transfer_encoding = false;
  for (std::size_t start = end + 1; start < head.size(); start = end + 1) {
    end = head.find('\n', start);
    // A last line without a newline ends at the head's end; the next start then lies past it and
    // the loop stops.
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') return fault(400, "folded header line");
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the parser refuses it
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (same(name, "Host")) {
      ++hosts;
    } else if (same(name, "Content-Length")) {
      content_length = true;
    } else if (same(name, "Transfer-Encoding")) {
      transfer_encoding = true;
      std::string_view rest = value;
      // Repeated fields add to the same list, so "gzip" and "chunked" on two lines count like
      // "gzip, chunked" on one. Empty elements are dropped.
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view coding = trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (!coding.empty()) codings.push_back(coding);
      }
    }
  }

  if (hosts > 1 || (hosts == 0 && !http10)) return fault(400, "not exactly one Host field");
  if (!transfer_encoding) return {};
  if (http10) return fault(400, "Transfer-Encoding on HTTP/1.0");
  if (content_length) return fault(400, "both Transfer-Encoding and Content-Length");
  std::size_t chunked = 0;
  for (const std::string_view coding : codings) chunked += same(coding, "chunked") ? 1 : 0;
  if (chunked == 0) {
    // A value of "," leaves no codings and gets 400; "gzip" alone gets 501.
    return codings.empty() ? fault(400, "empty Transfer-Encoding")
                           : fault(501, "transfer coding not implemented");
  }
  // "gzip, chunked" has one chunked among two codings and is refused; past this check, chunked is
  // the only coding.
  if (chunked > 1 || codings.size() > 1) return fault(400, "chunked with another transfer coding");
  return {};
}

}  // namespace talmeric::http
