// Taking a URL apart for the HTTP exchange.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace talmeric {

// The server name, lower case: scheme texts removed, cut at the first "/" and ":".
text url_host(const text& url);

// Everything from the first "/" after the host to the end; "/" when there is none.
text url_path(const text& url);

// The port after the host's ":" (80 when there is none; 0 when it is not a number).
std::int32_t url_port(const text& url);

}  // namespace talmeric
