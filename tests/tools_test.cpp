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

  // Runs git in the tree (or in a folder of it) and gives its output without the last newline.
  std::string git(std::vector<std::string> args, const std::string &folder = ".") {
    args.insert(args.begin(), {"git", "-C", (root() / folder).string(), "-c", "user.name=test",
                               "-c", "user.email=test@localhost"});
    test::ChildResult result = test::run_child({.argv = args});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    if (result.out.ends_with('\n')) result.out.pop_back();
    return result.out;
  }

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

// The comparison script's scratch tree: a repository of two commits (their full commits in base and
// head) whose runner is a stand-in; cmake records the folder it builds in, relative to the tree.
struct CompareTree {
  ScriptTree tree{{"compare-commits.sh", "build-suite.sh"}};
  std::string base, head;

  CompareTree() {
    tree.git({"init", "--quiet"});
    for (const char *version : {"1", "2"}) {
      tree.write("version.txt", version);
      tree.git({"add", "version.txt"});
      tree.git({"commit", "--quiet", "-m", version});
    }
    base = tree.git({"rev-parse", "HEAD~1"});
    head = tree.git({"rev-parse", "HEAD"});
    tree.stand_in("tools/install-deps.sh");
    tree.stand_in("build/zelbench");
    const std::string root = tree.root().string();
    tree.write("stand-ins/cmake",
               "#!/bin/sh\nhere=${PWD#'" + root + "'}\necho \"cmake .$here $*\" >> '" + root +
                   "/calls.txt'\n",
               true);
  }

  // What the script builds on its way to the runner: the runner of the checkout, then each
  // commit's worktree from its own presets.
  std::string builds(const std::vector<std::string> &commits) const {
    std::string calls =
        "install-deps.sh suite\ncmake . --preset suite\n"
        "cmake . --build --preset suite --target zelbench\n";
    for (const std::string &commit : commits) {
      calls += "cmake ./build-compare/" + commit + " --preset suite\ncmake ./build-compare/" +
               commit + " --build --preset suite\n";
    }
    return calls;
  }

  std::string runner_call(const std::string &new_commit, const std::string &base_commit,
                          const std::string &options = "") const {
    return "zelbench --bin build-compare/" + new_commit + "/build/bin --against build-compare/" +
           base_commit + "/build/bin --output build-compare/results" + options + "\n";
  }
};

// A revision that names no commit, or that could pass for an option, stops the script in one
// line naming it before anything is installed, checked out or built.
TEST(CompareCommits, BadRevisionsStopItBeforeAnythingIsBuilt) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"nosuch"}, "'nosuch' is not a commit of this repository\n"},
      {{"HEAD~2"}, "'HEAD~2' is not a commit of this repository\n"},
      {{"HEAD:version.txt"}, "'HEAD:version.txt' is not a commit of this repository\n"},
      {{"--all"}, "'--all' is not a commit of this repository\n"},
      {{"-h", "--", "--rounds", "3"}, "'-h' is not a commit of this repository\n"},
      {{"HEAD~1", "nosuch", "--", "--rounds", "3"},
       "'nosuch' is not a commit of this repository\n"},
      {{"HEAD~1", "'; touch pwned; '"}, "''; touch pwned; '' is not a commit of this repository\n"},
      {{}, "usage: tools/compare-commits.sh BASE [NEW] [-- ZELBENCH_OPTIONS...]\n"},
      {{"--", "--rounds", "3"},
       "usage: tools/compare-commits.sh BASE [NEW] [-- ZELBENCH_OPTIONS...]\n"},
      {{"HEAD~1", "HEAD", "--rounds"},
       "usage: tools/compare-commits.sh BASE [NEW] [-- ZELBENCH_OPTIONS...]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CompareTree compare;
    test::ChildResult result = compare.tree.run("compare-commits.sh", c.args);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_TRUE(result.err.ends_with(c.said)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(compare.tree.calls(), "");
    EXPECT_FALSE(fs::exists(compare.tree.root() / "build-compare"));
    EXPECT_FALSE(fs::exists(compare.tree.root() / "pwned"));
  }
}

// Each commit is checked out and built in a worktree of its own, and the checkout's runner runs
// NEW's programs (HEAD, given or not) against BASE's, with the options after "--", ending with
// the runner's status.
TEST(CompareCommits, RunsNewAgainstBaseEachFromItsOwnWorktree) {
  struct Case {
    std::vector<std::string> args;
    bool base_is_head;  // otherwise BASE is HEAD~1
    std::string options;
    int runner_status;
  };
  const Case cases[] = {
      {{"HEAD~1", "HEAD"}, false, "", 0},
      {{"HEAD~1"}, false, "", 0},
      {{"HEAD~1", "--", "--rounds", "3", "--filter", "primes"},
       false,
       " --rounds 3 --filter primes",
       0},
      {{"HEAD~1", "HEAD", "--", "--fail-on-regression", "2"}, false, " --fail-on-regression 2", 1},
      {{"HEAD", "HEAD"}, true, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CompareTree compare;
    if (c.runner_status) {
      compare.tree.write("build/zelbench",
                         "#!/bin/sh\necho \"zelbench $*\" >> '" +
                             (compare.tree.root() / "calls.txt").string() + "'\nexit " +
                             std::to_string(c.runner_status) + "\n",
                         true);
    }
    const std::string &base = c.base_is_head ? compare.head : compare.base;
    test::ChildResult result = compare.tree.run("compare-commits.sh", c.args);
    EXPECT_EQ(result.exit_status, c.runner_status) << result.err;
    EXPECT_TRUE(result.out.starts_with("current side: HEAD (" + compare.head +
                                       "); against side: " + c.args[0] + " (" + base + ")\n"))
        << result.out;
    std::vector<std::string> built{base};
    if (base != compare.head) built.push_back(compare.head);
    EXPECT_EQ(compare.tree.calls(),
              compare.builds(built) + compare.runner_call(compare.head, base, c.options));
    for (const std::string &commit : built) {
      EXPECT_EQ(compare.tree.git({"rev-parse", "HEAD"}, "build-compare/" + commit), commit);
      EXPECT_EQ(contents_of(compare.tree.root() / "build-compare" / commit / "version.txt"),
                commit == compare.head ? "2" : "1");
    }
  }
}

// A commit's worktree is built again in place on the next comparison, and made again when removed;
// a folder of that name that is not a worktree at that commit stops the script in one line before
// anything is built.
TEST(CompareCommits, ReusesEachCommitsWorktree) {
  CompareTree compare;
  ASSERT_EQ(compare.tree.run("compare-commits.sh", {"HEAD~1"}).exit_status, 0);
  const fs::path base_tree = compare.tree.root() / "build-compare" / compare.base;
  compare.tree.write("build-compare/" + compare.base + "/build/bin/kept", "");
  fs::remove(compare.tree.root() / "calls.txt");

  test::ChildResult again = compare.tree.run("compare-commits.sh", {"HEAD~1"});
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_TRUE(fs::exists(base_tree / "build/bin/kept"));
  EXPECT_EQ(compare.tree.calls(), compare.builds({compare.base, compare.head}) +
                                      compare.runner_call(compare.head, compare.base));
  // Worktrees removed by hand, which git still knows, are made again.
  fs::remove_all(compare.tree.root() / "build-compare");
  test::ChildResult removed = compare.tree.run("compare-commits.sh", {"HEAD~1"});
  EXPECT_EQ(removed.exit_status, 0) << removed.err;
  EXPECT_EQ(compare.tree.git({"rev-parse", "HEAD"}, "build-compare/" + compare.base), compare.base);

  struct Case {
    const char *name;
    void (*spoil)(CompareTree &);
  };
  const Case cases[] = {
      {"at another commit",
       [](CompareTree &spoilt) {
         spoilt.tree.git({"checkout", "--quiet", "--detach", spoilt.head},
                         "build-compare/" + spoilt.base);
       }},
      {"not a worktree",
       [](CompareTree &spoilt) {
         fs::remove(spoilt.tree.root() / "build-compare" / spoilt.base / ".git");
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CompareTree spoilt;
    ASSERT_EQ(spoilt.tree.run("compare-commits.sh", {"HEAD~1"}).exit_status, 0);
    c.spoil(spoilt);
    fs::remove(spoilt.tree.root() / "calls.txt");
    test::ChildResult result = spoilt.tree.run("compare-commits.sh", {"HEAD~1"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(result.err.ends_with("build-compare/" + spoilt.base +
                                     " is not a worktree at commit " + spoilt.base +
                                     "; remove it to rebuild it\n"))
        << result.err;
    EXPECT_EQ(spoilt.tree.calls(), "");
  }
}

}  // namespace
}  // namespace zel
