/*
 * Checks how environment variables are looked up and how NUMBER_OF_PROCESSORS is filled in when it
 * is missing. Lookups go through environment_value, while the tests set variables with setenv and
 * read environ directly, so an entry under another spelling is noticed too. The environment is
 * shared by the whole process, so the fixture saves each spelling of the processor count before a
 * test and restores them afterwards. Tests that need the count absent must first remove every
 * spelling, not just the upper-case one.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/print_text.h"

extern char** environ;

namespace talmeric {
namespace {

// Every spelling of NUMBER_OF_PROCESSORS present in the environment, as "name=value".
std::vector<std::string> processor_count_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // 21 is the length of the name with its "=", so a longer name that merely begins the same way
    // is not taken.
    if (strncasecmp(*entry, "NUMBER_OF_PROCESSORS=", 21) == 0) entries.emplace_back(*entry);
  }
  return entries;
}

void unset_every_processor_count() {
  // Loops over a copied list, because unsetenv changes environ and would disturb a walk over it.
  for (const std::string& entry : processor_count_entries()) {
    unsetenv(entry.substr(0, entry.find('=')).c_str());
  }
}

// Removes the variables a test sets and puts back NUMBER_OF_PROCESSORS as it was.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = processor_count_entries(); }
  void TearDown() override {
    for (const char* name :
         {"TALMERIC_TEST_VAR", "TALMERIC_TEST_DUP", "talmeric_test_dup", "TALMERIC_TEST_EMPTY"}) {
      unsetenv(name);
    }
    // Comes before the restore, or a spelling that only the test had set would stay beside the
    // saved ones.
    unset_every_processor_count();
    for (const std::string& entry : saved_) {
      // Splits at the first "=", so a value that itself contains "=" is put back whole.
      const std::size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }

 private:
  std::vector<std::string> saved_;
};

TEST_F(Environment, MatchesNamesRegardlessOfCase) {
  setenv("TALMERIC_TEST_VAR", "abc", 1);
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_VAR")), text("abc"));
  EXPECT_EQ(environment_value(text("talmeric_test_var")), text("abc"));
  EXPECT_EQ(environment_value(text("Talmeric_Test_Var")), text("abc"));
  unset_every_processor_count();
  setenv("NUMBER_OF_PROCESSORS", "4", 1);
  EXPECT_EQ(environment_value(text("number_of_processors")), text("4"));
}

TEST_F(Environment, PrefersTheExactSpellingWhenTwoDifferOnlyInCase) {
  setenv("TALMERIC_TEST_DUP", "upper", 1);
  setenv("talmeric_test_dup", "lower", 1);
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_DUP")), text("upper"));
  EXPECT_EQ(environment_value(text("talmeric_test_dup")), text("lower"));
}

TEST_F(Environment, AbsentEmptyOrMalformedNamesGiveTheEmptyText) {
  setenv("TALMERIC_TEST_EMPTY", "", 1);
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_EMPTY")), text());
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_ABSENT_VARIABLE")), text());
  EXPECT_EQ(environment_value(text()), text());
  setenv("TALMERIC_TEST_VAR", "a=b", 1);
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_VAR")), text("a=b"));
  // The entry reads "TALMERIC_TEST_VAR=a=b", so a plain prefix comparison would find this name
  // followed by "=" and answer "b"; a name containing "=" must match nothing.
  EXPECT_EQ(environment_value(text("TALMERIC_TEST_VAR=a")), text());
}

TEST_F(Environment, DefinesTheProcessorCountWhenAbsent) {
  unset_every_processor_count();
  ensure_number_of_processors();
  cpu_set_t usable;
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  EXPECT_EQ(environment_value(text("NUMBER_OF_PROCESSORS")),
            text(std::to_string(CPU_COUNT(&usable))));
  EXPECT_EQ(processor_count_entries(),
            std::vector<std::string>{"NUMBER_OF_PROCESSORS=" + std::to_string(CPU_COUNT(&usable))});
}

TEST_F(Environment, CountsOnlyTheProcessorsThisProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // Processor 0 may be outside the permitted set, so the first one that is allowed is looked for.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  unset_every_processor_count();
  ensure_number_of_processors();
  // The old mask goes back before the result is checked, so later tests are not left on one
  // processor.
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(environment_value(text("NUMBER_OF_PROCESSORS")), text("1"));
}

TEST_F(Environment, KeepsAValueTheUserSet) {
  struct user_value {
    const char* name;
    const char* value;
  };
  // Being present is what counts, not being a sensible number: even an empty value or another
  // spelling must be kept, with no second entry added beside it.
  const user_value cases[] = {
      {"NUMBER_OF_PROCESSORS", "08"},  {"NUMBER_OF_PROCESSORS", "8 "},
      {"NUMBER_OF_PROCESSORS", ""},    {"NUMBER_OF_PROCESSORS", "abc"},
      {"NUMBER_OF_PROCESSORS", "999"}, {"number_of_processors", "8"},
      {"Number_Of_Processors", ""},
  };
  for (const auto& c : cases) {
    unset_every_processor_count();
    setenv(c.name, c.value, 1);
    ensure_number_of_processors();
    EXPECT_EQ(processor_count_entries(),
              std::vector<std::string>{std::string(c.name) + "=" + c.value})
        << c.name << "=" << c.value;
    EXPECT_EQ(environment_value(text("NUMBER_OF_PROCESSORS")), text(c.value));
  }
}

}  // namespace
}  // namespace talmeric
