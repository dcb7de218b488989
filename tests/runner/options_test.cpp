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

}  // namespace
}  // namespace zel
