/*
 * Checks that each setting is read from its environment variable afresh at every call, and that an
 * unset or empty variable gives the same non-empty default.
 */
#include "form/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "text/gbk_literal.h"

namespace talmeric {
namespace {

struct setting_case {
  const char* variable;
  text (*read)();
};

class Settings : public ::testing::TestWithParam<setting_case> {
 protected:
  // The environment belongs to the whole process, so the variable is removed before another test
  // can read it.
  void TearDown() override { unsetenv(GetParam().variable); }
};

TEST_P(Settings, EnvironmentOverridesTheDefaultWhenNotEmpty) {
  const setting_case& c = GetParam();
  unsetenv(c.variable);
  const text configured = c.read();
  EXPECT_FALSE(configured.empty());

  setenv(c.variable, "", 1);
  EXPECT_EQ(c.read(), configured);

  setenv(c.variable, "hosta:81", 1);
  EXPECT_EQ(c.read(), text("hosta:81"));

  // UTF-8 in the environment, code page 936 in the program.
  setenv(c.variable, "\xE4\xB8\xAD\xE6\x96\x87", 1);
  EXPECT_EQ(c.read(), "中文"_gbk);
  // The three bytes after "a" are one Thai character, which code page 936 lacks, so a single
  // question mark replaces them.
  setenv(c.variable, "a\xE0\xB8\x81", 1);
  EXPECT_EQ(c.read(), text("a?"));
}

INSTANTIATE_TEST_SUITE_P(
    All, Settings,
    ::testing::Values(setting_case{"TALMERIC_CHAT_GROUP_NUMBER", chat_group_number},
                      setting_case{"TALMERIC_PRESENCE_PAGE_ADDRESS", presence_page_address},
                      setting_case{"TALMERIC_HIT_COUNTER_HOST", hit_counter_host}),
    [](const auto& info) { return std::string(info.param.variable); });

}  // namespace
}  // namespace talmeric
