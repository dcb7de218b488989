// The command line: the options and their defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults.h"
#include "options.h"
#include "text.h"

namespace zel {
namespace {

TEST(AgainstOptions, TheBudgetDefaultsLongerUnlessGiven) {
  struct Case {
    std::vector<std::string> args;
    double budget_s;
  };
  const Case cases[] = {
      {{}, defaults::budget_s},
      {{"--against", "other/bin"}, defaults::against_budget_s},
      {{"--against", "other/bin", "--budget", "20"}, 20},
      {{"--budget=20", "--against", "other/bin"}, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parse_options(c.args).budget_s, c.budget_s);
  }
  EXPECT_NE(
      help_text().find(text::shortest_decimal(defaults::against_budget_s) + " with --against"),
      std::string::npos);
}

// An option given where a value belongs is the value missing, never a folder or a term of that
// name, and so is an empty path; the value itself may begin with -- when given after "=".
TEST(ValuedOptions, AnOptionInPlaceOfTheValueIsAMissingValue) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: parsed
  };
  const Case cases[] = {
      {{"--output", "--list"}, "--output: missing value before the option '--list'"},
      {{"--against", "--fail-on-regression", "5"},
       "--against: missing value before the option '--fail-on-regression'"},
      {{"--history", "--output=x"}, "--history: missing value before the option '--output=x'"},
      {{"--bin", "--help"}, "--bin: missing value before the option '--help'"},
      // An empty text names no file or folder: "" + "/" + a program's name is the root folder's.
      {{"--against", ""}, "--against: expected a path, got ''"},
      {{"--bin="}, "--bin: expected a path, got ''"},
      {{"--output", ""}, "--output: expected a path, got ''"},
      {{"--output=--list"}, ""},
      {{"--output", "-"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      Options options = parse_options(c.args);
      EXPECT_EQ(c.problem, "");
      EXPECT_FALSE(options.list);
    } catch (const InputError &error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.problem, 0), 0u) << error.what();
      EXPECT_NE(c.problem, "");
    }
  }
}

}  // namespace
}  // namespace zel
