#include "server/client_address.h"

#include <gtest/gtest.h>

namespace talmeric::service {
namespace {

TEST(client_address, believes_forwarding_headers_only_from_a_trusted_proxy) {
  std::string error;
  const auto proxies = trusted_proxies::parse({"127.0.0.1", "10.0.0.5", "::1"}, error);
  ASSERT_TRUE(proxies) << error;
  const struct {
    const char* peer;
    const char* forwarded_for;
    const char* real_ip;
    const char* expected;
  } cases[] = {
      // Anyone else is known by its own address, whatever it claims.
      {"192.0.2.7", "198.51.100.1", "198.51.100.2", "192.0.2.7"},
      {"::ffff:192.0.2.7", "", "", "192.0.2.7"},
      // The proxy's word: the last entry that is not a proxy itself.
      {"127.0.0.1", "198.51.100.1", "", "198.51.100.1"},
      {"127.0.0.1", "6.6.6.6, 198.51.100.1", "", "198.51.100.1"},
      {"127.0.0.1", "198.51.100.1, 10.0.0.5", "", "198.51.100.1"},
      {"::1", " 2001:db8::0:1 ", "", "2001:db8::1"},
      {"::ffff:127.0.0.1", "198.51.100.1", "", "198.51.100.1"},
      // X-Real-IP when there is no usable X-Forwarded-For.
      {"127.0.0.1", "", "198.51.100.9", "198.51.100.9"},
      {"127.0.0.1", "unknown", "198.51.100.9", "198.51.100.9"},
      // Nothing usable: the proxy itself.
      {"127.0.0.1", "", "", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.5", "garbage", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, c.real_ip, *proxies), c.expected)
        << c.peer << " | " << c.forwarded_for << " | " << c.real_ip;
  }
}

TEST(client_address, trusts_nobody_by_default_and_refuses_a_proxy_that_is_no_address) {
  std::string error;
  const auto none = trusted_proxies::parse({}, error);
  ASSERT_TRUE(none);
  EXPECT_EQ(client_address("127.0.0.1", "198.51.100.1", "198.51.100.2", *none), "127.0.0.1");
  for (const char* bad : {"localhost", "10.0.0.0/8", "", "1.2.3.4.5"}) {
    EXPECT_FALSE(trusted_proxies::parse({bad}, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// Found by fuzz_client_address: inet_pton reads up to a zero byte, so an X-Real-IP of
// "10.0.0.2" followed by a zero byte and anything passed for the proxy 10.0.0.2.
TEST(client_address, a_zero_byte_makes_no_address) {
  using namespace std::string_view_literals;
  std::string error;
  const auto proxies = trusted_proxies::parse({"127.0.0.1", "::1", "10.0.0.2"}, error);
  ASSERT_TRUE(proxies) << error;
  const std::string_view real_ip = "10.0.0.2\0\0\0\0\0\0\0\0\t::\0"sv;
  EXPECT_EQ(client_address("::1", "ns,::1", real_ip, *proxies), "::1");
  for (const std::string_view text : {"10.0.0.2\0"sv, "10.0.0.2\0x"sv, "::1\0"sv, "\0"sv}) {
    EXPECT_EQ(canonical_address(text), "") << text.size();
  }
}

}  // namespace
}  // namespace talmeric::service
