/*
 * Checks how the service's command line becomes settings. parse_options takes the arguments and a
 * default port, and gives either the parsed options or nothing with a message in error.
 * admin_port_for then works out the admin port from the parsed result, and usage writes the help
 * text. One test walks option_names() and holds parser and help against a table of good and bad
 * values, so a new option needs a row there. default_database_path is tested apart, with the two
 * environment values passed in as arguments.
 */
#include "server/options.h"

#include <gtest/gtest.h>

#include <map>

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
  // Mixes "--name value" with "--name=value". The default port is 1 here, so the 0 found below can
  // only come from the argument.
  const auto parsed = parse_options(
      {"--address", "0.0.0.0", "--port=0", "--database", "/tmp/c.sqlite3", "--help"}, 1, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->address, "0.0.0.0");
  EXPECT_EQ(parsed->port, 0);
  EXPECT_EQ(parsed->database, "/tmp/c.sqlite3");
  EXPECT_TRUE(parsed->help);
}

TEST(options, refuses_what_it_does_not_know) {
  // 65536 is one above the highest port. "80x" and " 80" show that the whole text must be the
  // number, "--help=yes" that a flag takes no value, and "extra" that a bare word is refused.
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},     {"--port", "65536"}, {"--port", "-1"},  {"--port", "80x"},
      {"--port", ""}, {"--address="},      {"--database="},   {"--verbose"},
      {"extra"},      {"--help=yes"},      {"--port", " 80"},
  };
  for (const auto& args : bad) {
    // A new string for each case, so a message left by the case before cannot satisfy the check.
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

// Parsing and --help come from one table: every option takes a value of its kind and
// refuses one that is not, and the help lists each once.
TEST(options, every_option_is_parsed_and_listed_in_the_help) {
  const std::map<std::string, std::pair<std::string, std::string>> values = {
      // name: a good value, a bad one ("" when any text is taken)
      {"--address", {"0.0.0.0", ""}},
      {"--port", {"8080", "65536"}},
      {"--database", {"/var/c.sqlite3", ""}},
      {"--counter-id", {"7", "a b"}},
      {"--database-url", {"postgresql://u@db/c", "mysql://db"}},
      {"--presence-url", {"redis://cache", "http://cache"}},
      {"--trusted-proxy", {"10.0.0.2", ""}},
      {"--submissions-per-hour", {"5", "-1"}},
      {"--refused-submissions-per-hour", {"50", "x"}},
      {"--cookie-key-file", {"/etc/k", ""}},
      {"--previous-cookie-key-file", {"/etc/k.old", ""}},
      {"--new-cookies-per-address", {"8", "0"}},
      {"--max-line-bytes", {"4096", "100"}},
      {"--max-header-bytes", {"4096", "100"}},
      {"--max-header-fields", {"10", "0"}},
      {"--head-timeout", {"2.5", "0.01"}},
      {"--idle-timeout", {"1", "86401"}},
      {"--write-timeout", {"3", "nan"}},
      {"--max-connections", {"100", "0"}},
      {"--max-connections-per-address", {"10", "0"}},
      {"--max-connections-per-proxy", {"0", "-1"}},
      {"--threads", {"4", "1025"}},
      {"--log-lines-per-second", {"5", "0"}},
      {"--admin-port", {"9135", "+0"}},
      {"--admin-address", {"10.0.0.5", ""}},
  };
  const std::string help = usage(38135);
  for (const std::string& name : option_names()) {
    SCOPED_TRACE(name);
    // The space after the name keeps "--max-connections" from also matching the line of
    // "--max-connections-per-proxy". --help takes no value, so nothing is required after it.
    const std::string listed = "\n  " + name + (name == "--help" ? "" : " ");
    EXPECT_NE(help.find(listed), std::string::npos);
    // Searches again from one past the first match. If there was none, npos + 1 wraps to 0 and the
    // search finds nothing again, so only the check above fails.
    EXPECT_EQ(help.find(listed, help.find(listed) + 1), std::string::npos) << "listed twice";
    if (name == "--help") continue;
    const auto found = values.find(name);
    // ASSERT leaves the test here, which the lines below rely on when they read through found.
    ASSERT_NE(found, values.end()) << "an option this test does not know";
    std::string error;
    EXPECT_TRUE(parse_options({name, found->second.first}, 1, error)) << error;
    EXPECT_TRUE(parse_options({name + "=" + found->second.first}, 1, error)) << error;
    // For options that take free text the bad value is the empty one, which must be refused as
    // well.
    EXPECT_FALSE(parse_options({name, found->second.second}, 1, error));
    // rfind from position 0 can match only at the start, so the message has to begin with the
    // option's name.
    EXPECT_EQ(error.rfind(name, 0), 0u) << error;
  }
  std::string error;
  const auto limits = parse_options({"--max-connections-per-proxy", "40", "--head-timeout", "2.5",
                                     "--new-cookies-per-address", "8"},
                                    1, error);
  ASSERT_TRUE(limits) << error;
  EXPECT_EQ(limits->limits.max_connections_per_proxy, 40u);
  // Timeouts are given in seconds and may have a fraction: "2.5" becomes 2500 ms.
  EXPECT_EQ(limits->limits.head_timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(limits->new_cookies_per_address, 8);
}

// The admin listener is off unless asked for; +N follows the pages' port.
TEST(options, admin_port_is_none_a_port_or_the_pages_port_plus_an_offset) {
  // Expected is -1 for no admin listener, 0 for any free port, and nullopt when the sum is no
  // port: 65000 + 1000 = 66000 is above 65535. That last case still parses; only admin_port_for
  // refuses it. The offset is added after parsing, so "+1000" before "--port 38136" gives 39136
  // all the same.
  const struct {
    std::vector<std::string> args;
    std::optional<int> expected;
  } cases[] = {
      {{"--port", "38135"}, -1},
      {{"--port", "38135", "--admin-port", "9135"}, 9135},
      {{"--port", "38135", "--admin-port", "0"}, 0},
      {{"--port", "38135", "--admin-port", "+1000"}, 39135},
      {{"--admin-port=+1000", "--port", "38136"}, 39136},
      // With any free port for the pages, any free port for the figures.
      {{"--port", "0", "--admin-port", "+1000"}, 0},
      {{"--port", "65000", "--admin-port", "+1000"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string error;
    const auto parsed = parse_options(c.args, 1, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->admin_address, "127.0.0.1");
    EXPECT_EQ(admin_port_for(*parsed), c.expected);
  }
  std::string error;
  // An offset is a plus sign and a number of at least 1; +0 would be the pages' own port.
  for (const char* wrong : {"+0", "+", "+-1", "65536", "+65536", "x"}) {
    EXPECT_FALSE(parse_options({"--admin-port", wrong}, 1, error)) << wrong;
  }
}

TEST(default_database_path, prefers_an_absolute_xdg_state_home) {
  // A null, empty or relative xdg falls back to .local/state under home. Without a home either,
  // the result is an empty path.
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
