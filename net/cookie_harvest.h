// Taking the cookies a response sets out of its raw header text.
#pragma once

#include <vector>

#include "text/text.h"

namespace talmeric {

struct harvested_cookie {
  text name;
  text data;  // everything after the first "=": the value and its attributes

  friend bool operator==(const harvested_cookie&, const harvested_cookie&) = default;
};

struct cookie_harvest {
  text cookie_text;  // "pair;" for every "Set-Cookie: " line, in order
  std::vector<harvested_cookie> cookies;
};

// Every line (ended by a line feed, a carriage return before it dropped) that contains
// "Set-Cookie: " in any case gives, from the line without its first 12 bytes (rest):
// the text before the first ";" of rest, then ";", appended to the cookie text; and a
// cookie named by what precedes the first "=" of rest, with everything after it as data
// (no "=": an empty name and all of rest as data).
cookie_harvest harvest_cookies(const text& raw_headers);

}  // namespace talmeric
