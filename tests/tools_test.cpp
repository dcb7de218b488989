// The set-up scripts in tools/, each run from a copy in a scratch tree whose commands (apt-get,
// dpkg-query, cmake, the runner) are stand-ins that write down how they were called.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/temp_folder.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

std::string contents_of(const fs::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch copy of the suite's tree with the named scripts of tools/ and a folder of stand-in
// commands, each appending "<name> <arguments>" to calls.txt.
class ScriptTree {
 public:
  explicit ScriptTree(const std::vector<std::string> &scripts) {
    fs::create_directories(root() / "tools/packages");
    fs::create_directories(root() / "stand-ins");
    for (const std::string &script : scripts) {
      fs::copy_file(fs::path(ZEL_TOOLS_DIR) / script, root() / "tools" / script);
    }
  }

  fs::path root() const { return folder_.path; }

  void write(const std::string &path, const std::string &contents, bool executable = false) {
    fs::create_directories((root() / path).parent_path());
    std::ofstream(root() / path) << contents;
    if (executable) chmod((root() / path).c_str(), 0755);
  }

  // A command that records its call and prints output.
  void stand_in(const std::string &path, const std::string &output = "") {
    write(path,
          "#!/bin/sh\necho \"" + fs::path(path).filename().string() + " $*\" >> '" +
              (root() / "calls.txt").string() + "'\nprintf '%s' '" + output + "'\n",
          true);
  }

  test::ChildResult run(const std::string &script, std::vector<std::string> args) {
    args.insert(args.begin(), {"bash", (root() / "tools" / script).string()});
    return test::run_child(
        {.argv = args,
         .extra_env = {"PATH=" + (root() / "stand-ins").string() + ":/usr/bin:/bin"}});
  }

  std::string calls() const { return contents_of(root() / "calls.txt"); }

 private:
  test::TempFolder folder_;
};

// Every entry of a package list reaches apt-get as root: only Debian package names pass, after
// "--"; anything else (an option, a pattern, two names on a line) stops the script in one line
// before apt-get runs.
TEST(InstallDeps, OnlyPackageNamesReachAptGet) {
  struct Case {
    const char *name;
    std::string list;
    int exit_status;
    std::string said;  // stderr for a refused list, the apt-get call otherwise
  };
  const Case cases[] = {
      {"names with comments", "# for the test\ng++   # compiler\nlibgtest-dev\n", 0,
       "apt-get install -y --no-install-recommends -- g++ libgtest-dev\n"},
      {"an option", "g++\n--allow-unauthenticated\n", 2,
       "install-deps.sh: tools/packages/list.txt: '--allow-unauthenticated' is not a Debian "
       "package name\n"},
      {"an option with its value", "-oAPT::Get::AllowUnauthenticated=true\n", 2,
       "'-oAPT::Get::AllowUnauthenticated=true' is not a Debian package name\n"},
      {"a pattern", "*\n", 2, "'*' is not a Debian package name\n"},
      {"two names on a line", "g++ clang\n", 2, "'g++ clang' is not a Debian package name\n"},
      {"upper case", "G++\n", 2, "'G++' is not a Debian package name\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTree tree({"install-deps.sh"});
    tree.write("tools/packages/list.txt", c.list);
    tree.stand_in("stand-ins/apt-get");
    tree.stand_in("stand-ins/dpkg-query");
    test::ChildResult result = tree.run("install-deps.sh", {"list"});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    if (c.exit_status == 0) {
      EXPECT_NE(tree.calls().find(c.said), std::string::npos) << tree.calls();
    } else {
      EXPECT_TRUE(result.err.ends_with(c.said)) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_EQ(tree.calls(), "");
    }
  }
}

// The suite command keeps each metric's results apart: a counted run writes to
// build-counted/results unless told where, so the timed results in build/results stay.
TEST(RunSuite, CountedResultsHaveAFolderOfTheirOwn) {
  struct Case {
    std::vector<std::string> args;
    std::string runner_call;
  };
  const Case cases[] = {
      {{}, "zelbench \n"},
      {{"--rounds", "3"}, "zelbench --rounds 3\n"},
      {{"--metric", "instructions"},
       "zelbench --metric instructions --output build-counted/results\n"},
      {{"--metric=instructions", "--filter", "primes"},
       "zelbench --metric=instructions --filter primes --output build-counted/results\n"},
      {{"--metric", "instructions", "--output", "mine"},
       "zelbench --metric instructions --output mine\n"},
      {{"--output=mine", "--metric", "instructions"},
       "zelbench --output=mine --metric instructions\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ScriptTree tree({"run-suite.sh", "build-suite.sh"});
    tree.stand_in("tools/install-deps.sh");
    tree.stand_in("stand-ins/cmake");
    tree.write("build/build.ninja", "");
    tree.write("build-counted/CMakeCache.txt", "ZEL_LINE_TABLES:BOOL=ON\n");
    tree.stand_in("build/zelbench");
    test::ChildResult result = tree.run("run-suite.sh", c.args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::string calls = tree.calls();
    EXPECT_TRUE(calls.ends_with(c.runner_call)) << calls;
  }
}

}  // namespace
}  // namespace zel
