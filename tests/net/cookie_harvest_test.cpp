// Taking the cookies out of raw response headers, without the network.
#include "net/cookie_harvest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmeric {
namespace {

// The data is the rest of the line after the first equals sign, attributes included.
struct expected_cookie {
  std::string name;
  std::string data;
};

TEST(CookieHarvest, TakesEverySetCookieLine) {
  struct case_row {
    const char* name;
    std::string headers;
    std::string cookie_text;
    std::vector<expected_cookie> cookies;
  };
  // For "Set-Cookie: a=1; path=/" the cookie text takes the line up to its first semicolon,
  // "a=1;", while the stored cookie keeps "1; path=/". A line without a semicolon adds just ";" to
  // the text. The marker includes the blank after the colon, so "Set-Cookie:a=1" gives nothing. It
  // may stand inside a line: "X-Set-Cookie: a=1; p" loses its first 12 bytes, which leaves ": a=1;
  // p" and the name ": a".
  const std::vector<case_row> cases = {
      {"pair and attributes",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\n\r\n",
       "a=1;",
       {{"a", "1; path=/"}}},
      {"two lines in order",
       "Set-Cookie: a=1; path=/\r\nX: y\r\nSet-Cookie: b=2; HttpOnly\r\n",
       "a=1;b=2;",
       {{"a", "1; path=/"}, {"b", "2; HttpOnly"}}},
      {"no semicolon: empty pair, cookie still stored", "Set-Cookie: a=1\r\n", ";", {{"a", "1"}}},
      {"no equals sign: empty name", "Set-Cookie: flag\r\n", ";", {{"", "flag"}}},
      {"any letter case, line feeds alone",
       "set-COOKIE: s=2; x\nSET-COOKIE: t=3;\n",
       "s=2;t=3;",
       {{"s", "2; x"}, {"t", "3;"}}},
      {"value with equals signs", "Set-Cookie: k=v=w; p\r\n", "k=v=w;", {{"k", "v=w; p"}}},
      {"marker inside a line: the line's first 12 bytes go",
       "X-Set-Cookie: a=1; p\r\n",
       ": a=1;",
       {{": a", "1; p"}}},
      {"no Set-Cookie line", "HTTP/1.1 200 OK\r\nSet-Cookie:a=1\r\n\r\n", "", {}},
      {"empty headers", "", "", {}},
      {"last line without line feed", "Set-Cookie: z=26; q", "z=26;", {{"z", "26; q"}}},
  };
  for (const case_row& row : cases) {
    SCOPED_TRACE(row.name);
    const cookie_harvest harvest = harvest_cookies(text(row.headers));
    EXPECT_EQ(harvest.cookie_text.bytes(), row.cookie_text);
    // Stops the row on a different count, since the loop below indexes both lists.
    ASSERT_EQ(harvest.cookies.size(), row.cookies.size());
    for (std::size_t i = 0; i < row.cookies.size(); ++i) {
      EXPECT_EQ(harvest.cookies[i].name.bytes(), row.cookies[i].name);
      EXPECT_EQ(harvest.cookies[i].data.bytes(), row.cookies[i].data);
    }
  }
}

}  // namespace
}  // namespace talmeric
