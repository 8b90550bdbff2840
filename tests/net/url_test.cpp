#include "net/url.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/print_text.h"

namespace talmeric {
namespace {

struct url_case {
  const char* url;
  const char* host;
  const char* path;
  std::int32_t port;
};

// Each address taken apart by all three helpers. The odd results follow from how the
// helpers cut: scheme texts are removed anywhere and in exact case only, the path search
// starts where the host text is first found, the port is read before the first "/".
const url_case url_cases[] = {
    {"http://HostA:8080/a/b", "hosta", "/a/b", 8080},
    {"http://hosta:8080/x", "hosta", "/x", 8080},
    {"https://hosta/x", "hosta", "/x", 0},
    {"https://hosta:444/", "hosta", "/", 0},
    {"hosta", "hosta", "/", 80},
    {"HOSTA", "hosta", "/", 80},
    {"hosta:81/x", "hosta", "/x", 81},
    {"http://user:pw@hosta/x", "user", "/x", 0},
    {"HTTP://HOSTA/", "http", "//HOSTA/", 80},
    {"HTTP://HOSTA:90/", "http", "//HOSTA:90/", 90},
    {"http://hosta/r?u=http://hostb/", "hosta", "/r?u=http://hostb/", 80},
    {"http://hosta?x=1", "hosta?x=1", "/", 80},
    {"http://hosta", "hosta", "/", 80},
    {"http://hosta/x?y=1#f", "hosta", "/x?y=1#f", 80},
    {"http://hosta/x:81", "hosta", "/x:81", 80},
    {"http://hosta:abc/", "hosta", "/", 0},
    {"http://hosta:8080.9/", "hosta", "/", 8080},
    {"http://hosta:99999999999/", "hosta", "/", 1215752191},
    {"http://hosta:/", "hosta", "/", 0},
    {"http:///x", "", "///x", 80},
    {"http://127.0.0.1:38135/count/count.asp?id=35001&sx=1&ys=9", "127.0.0.1",
     "/count/count.asp?id=35001&sx=1&ys=9", 38135},
    // The host "p" is first found inside the scheme, so the path search starts there.
    {"http://p/x", "p", "//p/x", 80},
    {"", "", "/", 80},
    {"/", "", "/", 80},
    {":", "", "/", 0},
};

TEST(Url, TakesAddressesApart) {
  for (const auto& c : url_cases) {
    const text url(c.url);
    EXPECT_EQ(url_host(url), text(c.host)) << c.url;
    EXPECT_EQ(url_path(url), text(c.path)) << c.url;
    EXPECT_EQ(url_port(url), c.port) << c.url;
  }
}

}  // namespace
}  // namespace talmeric
