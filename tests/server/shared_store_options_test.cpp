// The options that choose the shared stores and the trusted proxies.
#include <gtest/gtest.h>

#include "server/options.h"

namespace talmeric::service {
namespace {

TEST(shared_store_options, read_in_both_forms_and_default_to_the_embedded_stores) {
  std::string error;
  const auto none = parse_options({}, 1, error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->database_url.empty());
  EXPECT_TRUE(none->presence_url.empty());
  EXPECT_TRUE(none->trusted_proxies.empty());

  // The options cross both forms: one URL is the argument after its name, the other follows an
  // equals sign, and --trusted-proxy comes once each way. Both of its values must be kept in the
  // order given; a repeat that replaced the first would leave only ::1.
  const auto parsed =
      parse_options({"--database-url", "postgresql://u@db/c", "--presence-url=redis://cache:6379",
                     "--trusted-proxy", "127.0.0.1", "--trusted-proxy=::1"},
                    1, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->database_url, "postgresql://u@db/c");
  EXPECT_EQ(parsed->presence_url, "redis://cache:6379");
  EXPECT_EQ(parsed->trusted_proxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
}

TEST(shared_store_options, refuse_other_schemes_and_empty_values) {
  // A value can be lacking in two ways: nothing after the equals sign, or no further argument at
  // all.
  const std::vector<std::vector<std::string>> bad = {
      {"--database-url", "mysql://db/c"}, {"--database-url="}, {"--database-url"},
      {"--presence-url", "http://cache"}, {"--presence-url="}, {"--trusted-proxy="},
  };
  for (const auto& args : bad) {
    // Fresh for each case, so a message left by an earlier one cannot satisfy the check below.
    std::string error;
    EXPECT_FALSE(parse_options(args, 1, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(shared_store_options, are_in_the_usage_text) {
  const std::string text = usage(1);
  for (const char* word : {"--database-url", "--presence-url", "--trusted-proxy"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace talmeric::service
