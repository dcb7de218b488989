#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/child.h"
#include "support/temp_folder.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

std::string contents_of(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch folder with a manifest of fake programs: "fast-reference" and "fast-collected" run
// the well-behaved fake, "broken-collected" the one that exits 3.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ + "/bin");
    for (auto [name, fake] : {std::pair{"fibonacci-reference", "ok"},
                              {"fibonacci-collected", "ok"},
                              {"primes-collected", "exit_3"}}) {
      fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/" + fake, folder_ + "/bin/" + name);
    }
    std::ofstream(folder_ + "/programs.tsv") << "fibonacci-reference\tfibonacci\treference\t42\n"
                                                "fibonacci-collected\tfibonacci\tcollected\t42\n"
                                                "primes-collected\tprimes\tcollected\t42\n"
                                                "primes-reference\tprimes\treference\t42\n";
  }

  test::ChildResult zelbench(std::vector<std::string> args) {
    args.insert(args.begin(),
                {ZELBENCH, "--manifest", folder_ + "/programs.tsv", "--bin", folder_ + "/bin",
                 "--warmup", "1", "--rounds", "3", "--budget", "0", "--seed", "5"});
    test::ChildOptions options;
    options.argv = args;
    return test::run_child(options);
  }

  test::TempFolder temp_;
  std::string folder_ = temp_.path.string();
};

TEST_F(Cli, BadInputIsOneLineAndExitTwoWithNothingWritten) {
  std::ofstream(folder_ + "/garbage.csv") << "not,a,runs,file\n";
  std::ofstream(folder_ + "/a-file") << "x";
  std::ofstream(folder_ + "/twice.tsv") << "fibonacci-reference\tfibonacci\treference\t42\n"
                                           "fibonacci-reference\tfibonacci\tcollected\t42\n";
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--filter", "quicksort"}, "unknown filter 'quicksort'"},
      {{"--filter", "hailstone"}, "selects no program"},
      {{"--manifest", folder_ + "/twice.tsv"}, "twice.tsv:2: program name 'fibonacci-reference'"},
      {{"--bin", folder_ + "/nowhere"}, "none of the 4 selected programs is built in"},
      {{"--rounds", "0"}, "--rounds: expected"},
      {{"--timeout"}, "--timeout: missing value"},
      {{"--precision", "-1"}, "--precision: expected a percentage"},
      {{"--pin", "first"}, "--pin: expected a CPU number or 'none'"},
      {{"--pin", "4000"}, "--pin: cannot run on CPU 4000"},
      {{"--compare", folder_ + "/missing"}, "baseline: cannot read"},
      {{"--compare", folder_ + "/garbage.csv"}, "baseline: " + folder_ + "/garbage.csv"},
      {{"--fail-on-regression", "5"}, "needs --compare"},
      {{"--output", folder_ + "/a-file/results"}, "cannot create output folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--output") == args.end()) {
      args.insert(args.begin(), {"--output", folder_ + "/results"});
    }
    test::ChildResult result = zelbench(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.problem), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(folder_ + "/results"));
  }
}

TEST_F(Cli, RunsReportsFailuresAndWritesEveryFile) {
  test::ChildResult result = zelbench({"--output", folder_ + "/results"});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_NE(result.out.find("primes-collected: exit 3"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("primes-reference: not built"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("3 rounds"), std::string::npos) << result.out;
  std::vector<std::string> files;
  for (const auto &entry : fs::directory_iterator(folder_ + "/results")) {
    files.push_back(entry.path().filename());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"hyperfine.json", "ratios.svg", "results.json",
                                             "results.md", "runs.csv"}));
}

TEST_F(Cli, CompareWithItsOwnResultsPassesTheRegressionGate) {
  ASSERT_EQ(zelbench({"--filter", "fibonacci", "--output", folder_ + "/before"}).exit_status, 0);
  test::ChildResult result =
      zelbench({"--filter", "fibonacci", "--output", folder_ + "/after", "--compare",
                folder_ + "/before", "--fail-on-regression", "50"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Against " + folder_ + "/before"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("fewer than 9 runs"), std::string::npos) << result.out;
}

TEST_F(Cli, RegressionGateFailsWhenAProgramCannotBeCompared) {
  ASSERT_EQ(
      zelbench({"--filter", "fibonacci-reference", "--output", folder_ + "/before"}).exit_status,
      0);
  test::ChildResult result =
      zelbench({"--filter", "fibonacci", "--output", folder_ + "/after", "--compare",
                folder_ + "/before", "--fail-on-regression", "50"});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_NE(result.out.find("Not compared\nfibonacci-collected: absent from the baseline\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("1 of the selected programs could not be compared"), std::string::npos)
      << result.err;
}

TEST_F(Cli, ARunThatMeasuresNothingLeavesEarlierResults) {
  const std::string results = folder_ + "/results";
  ASSERT_EQ(zelbench({"--filter", "fibonacci", "--output", results}).exit_status, 0);
  std::string before = contents_of(results + "/results.json");
  test::ChildResult result = zelbench({"--filter", "primes-collected", "--output", results});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("primes-collected: exit 3"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Nothing was measured"), std::string::npos) << result.out;
  EXPECT_EQ(contents_of(results + "/results.json"), before);
}

TEST_F(Cli, ListShowsWhatIsBuiltAndWhatWasAdded) {
  struct Case {
    const char *filter;
    std::string listed;
  };
  const Case cases[] = {
      {"primes",
       "primes-collected\tprimes\tcollected\tbuilt\n"
       "primes-reference\tprimes\treference\tnot built\n"},
      {"fibonacci-collected",
       "fibonacci-reference\tfibonacci\treference\tbuilt\tadded\n"
       "fibonacci-collected\tfibonacci\tcollected\tbuilt\n"},
  };
  for (const Case &c : cases) {
    test::ChildResult result = zelbench({"--list", "--filter", c.filter});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, c.listed);
  }
}

}  // namespace
}  // namespace zel
