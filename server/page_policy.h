// The header fields that tell a browser what a page may do: no type sniffing, no
// referrer, never in a frame, and a Content-Security-Policy that allows exactly what
// the page holds. A page's inline script and style are allowed by their SHA-256, so
// nothing else inline runs, even if a stored text were ever let through unescaped.
#pragma once

#include <string>

#include "server/http/router.h"

namespace talmeric::service {

// Every answer: nosniff, no referrer and a policy that allows nothing at all (text,
// JSON, the count page and the core's refusals hold no script, style or picture).
void set_page_defaults(http::router& routes);

// The presence page: its one script (which polls /online/count) and inline styles.
const std::string& presence_page_policy();
// The results pages: their style element, links and the filter form; no script.
const std::string& results_page_policy();

// "sha256-BASE64" of text, as a policy source names it.
std::string policy_hash(const std::string& text);

}  // namespace talmeric::service
