#include "server/options.h"

#include <gtest/gtest.h>

namespace talmeric::service {
namespace {

TEST(options, defaults_to_loopback_the_given_port_and_the_default_database) {
  std::string error;
  const auto parsed = parse_options({}, 38135, error);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->address, "127.0.0.1");
  EXPECT_EQ(parsed->port, 38135);
  EXPECT_EQ(parsed->database, "");
  EXPECT_FALSE(parsed->help);
}

TEST(options, reads_each_option_in_both_forms) {
  std::string error;
  const auto parsed = parse_options(
      {"--address", "0.0.0.0", "--port=0", "--database", "/tmp/c.sqlite3", "--help"}, 1, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->address, "0.0.0.0");
  EXPECT_EQ(parsed->port, 0);
  EXPECT_EQ(parsed->database, "/tmp/c.sqlite3");
  EXPECT_TRUE(parsed->help);
}

TEST(options, refuses_what_it_does_not_know) {
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},     {"--port", "65536"}, {"--port", "-1"},  {"--port", "80x"},
      {"--port", ""}, {"--address="},      {"--database="},   {"--verbose"},
      {"extra"},      {"--help=yes"},      {"--port", " 80"},
  };
  for (const auto& args : bad) {
    std::string error;
    EXPECT_FALSE(parse_options(args, 1, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(options, usage_names_every_option_and_the_default_port) {
  const std::string text = usage(38135);
  for (const char* word : {"--address", "--port", "--database", "--help", "default 38135"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

TEST(default_database_path, prefers_an_absolute_xdg_state_home) {
  const struct {
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/state", "/home/u", "/state/talmeric/service.sqlite3"},
      {nullptr, "/home/u", "/home/u/.local/state/talmeric/service.sqlite3"},
      {"", "/home/u", "/home/u/.local/state/talmeric/service.sqlite3"},
      {"relative", "/home/u", "/home/u/.local/state/talmeric/service.sqlite3"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_database_path(c.xdg, c.home), c.expected);
  }
}

}  // namespace
}  // namespace talmeric::service
