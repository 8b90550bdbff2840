// The message-framing rules of RFC 9112 that a request head must keep before anything of
// it is believed: which transfer codings it uses, its Host field and no line folding. A
// head that breaks one could be read differently by a proxy in front and by us (request
// smuggling), so it is refused and its connection closed.
#pragma once

#include <string_view>

namespace talmeric::http {

struct framing_fault {
  int status = 0;                // 0: the head keeps the rules
  const char* reason = nullptr;  // why, for the answer and the log
};

// head: the request line and the header lines, up to and including the empty line.
//   Transfer-Encoding with a coding other than chunked      501
//   chunked together with any other coding, or not last    400
//   Transfer-Encoding on HTTP/1.0, or with Content-Length  400
//   HTTP/1.1 without exactly one Host field (1.0: at most one)  400
//   a folded header line (obs-fold)                         400
framing_fault check_framing(std::string_view head);

}  // namespace talmeric::http
