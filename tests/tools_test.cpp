// The set-up scripts in tools/, each run from a copy in a scratch tree whose commands (apt-get,
// dpkg-query, cmake, the runner) are stand-ins that write down how they were called.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
      // The last --metric is the one the runner measures.
      {{"--metric", "instructions", "--metric", "time"},
       "zelbench --metric instructions --metric time\n"},
      {{"--metric=instructions", "--metric=time"},
       "zelbench --metric=instructions --metric=time\n"},
      {{"--metric", "time", "--metric=instructions"},
       "zelbench --metric time --metric=instructions --output build-counted/results\n"},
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
  // commit's programs in its worktree from its own presets.
  std::string builds(const std::vector<std::string> &commits) const {
    std::string calls =
        "install-deps.sh suite\ncmake . --preset suite\n"
        "cmake . --build --preset suite --target zelbench\n";
    for (const std::string &commit : commits) {
      calls += "cmake ./build-compare/" + commit + " --preset suite\ncmake ./build-compare/" +
               commit + " --build --preset suite --target programs\n";
    }
    return calls;
  }

  std::string runner_call(const std::string &new_commit, const std::string &base_commit,
                          const std::string &options = "") const {
    return "zelbench --bin build-compare/" + new_commit + "/build/bin --against build-compare/" +
           base_commit + "/build/bin --output build-compare/results" + options + "\n";
  }
};

// A revision that names no commit, or that could pass for an option, or a runner option that
// would name another side's folder, stops the script in one line naming it before anything is
// installed, checked out or built.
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
      {{"HEAD~1", "--", "--rounds", "3", "--against", "elsewhere/bin"},
       "--against is not for the runner here: the sides are the commits' own programs\n"},
      {{"HEAD~1", "HEAD", "--", "--bin=elsewhere/bin"},
       "--bin is not for the runner here: the sides are the commits' own programs\n"},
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

// The known-change script's scratch tree: the built wrapper where the script looks for it, and a
// program folder build/bin of two stand-ins, alpha and beta, whose library file is build/lib's.
struct KnownChangeTree {
  ScriptTree tree{{"known-change.sh"}};

  KnownChangeTree() {
    fs::create_directories(tree.root() / "build/microbench");
    fs::copy_file(ZEL_SLOWED, tree.root() / "build/microbench/slowed");
    fs::create_directories(tree.root() / "build/bin");
    for (const char *program : {"alpha", "beta"}) {
      fs::copy_file(ZEL_ECHO_PROGRAM, tree.root() / "build/bin" / program);
    }
    tree.write("build/lib/platform.txt", "platform 1\n");
  }

  // Runs the script from the tree's root, so that the paths given are relative to it.
  test::ChildResult run(const std::vector<std::string> &args) {
    std::vector<std::string> argv{
        "bash", "-c", "cd \"$0\" && exec bash tools/known-change.sh \"$@\"", tree.root().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_child({.argv = argv});
  }
};

// What a stand-in prints when run as PATH with ARGS.
std::string echoed(const fs::path &path, const std::vector<std::string> &args) {
  std::string out = path.string() + "\n";
  for (const std::string &arg : args) out += arg + "\n";
  return out + "platform 1\n";
}

// The copy runs every program as the original folder does, the slowed one through the wrapper,
// which passes its name, arguments, output and exit status through; the library folder beside it
// is copied, or shared when it is the original's. The count printed is the count the wrapper reads.
TEST(KnownChange, CopyRunsEveryProgramAsTheOriginalDoes) {
  struct Case {
    std::string bin_dir, out_dir, lib_dir;
  };
  const Case cases[] = {
      {"build/bin", "known/bin", "known/lib"},
      {"build/bin", "build/slowed-bin", "build/lib"},
      // Folders named like options are folders all the same.
      {"-build/bin", "-known/bin", "-known/lib"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out_dir);
    KnownChangeTree known;
    fs::create_directory_symlink("build", known.tree.root() / "-build");
    test::ChildResult result = known.run({c.bin_dir, "alpha", "2000", c.out_dir});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const fs::path out_dir = known.tree.root() / c.out_dir;
    const std::string slowing = contents_of(out_dir / "alpha.slowed");
    const std::string units = slowing.substr(0, slowing.find('\n'));
    EXPECT_TRUE(result.out.starts_with("alpha: " + units + " work units of ")) << result.out;
    EXPECT_EQ(slowing, units + "\nalpha.original\n");
    EXPECT_EQ(contents_of(out_dir / "alpha"), contents_of(ZEL_SLOWED));
    for (const auto &entry : fs::directory_iterator(out_dir.parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
    EXPECT_EQ(contents_of(known.tree.root() / c.lib_dir / "platform.txt"), "platform 1\n");

    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"alpha", {}}, {"alpha", {"one", "two words", "", "--three"}}, {"beta", {"x"}}};
    for (const auto &[program, args] : runs) {
      SCOPED_TRACE(program + " " + testing::PrintToString(args));
      std::vector<std::string> argv{(out_dir / program).string()};
      argv.insert(argv.end(), args.begin(), args.end());
      test::ChildResult run = test::run_child({.argv = argv});
      EXPECT_EQ(run.out, echoed(out_dir / program, args));
      EXPECT_EQ(run.err, "echo_program: on stderr\n");
      EXPECT_EQ(run.exit_status, static_cast<int>(args.size()));
    }
  }
}

// Bad arguments, a program slowed already, an output folder that is there already or inside the
// programs', a library folder the copy would share that differs, a program that fails when timed,
// a percentage below what the wrapper itself costs, or an unbuilt wrapper stop the script in one
// line before anything is made.
TEST(KnownChange, BadArgumentsStopItInOneLine) {
  const std::string usage = "usage: tools/known-change.sh BIN_DIR PROGRAM PERCENT OUT_DIR\n";
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{}, usage},
      {{"build/bin", "alpha", "2"}, usage},
      {{"build/bin", "alpha", "2", "out/bin", "more"}, usage},
      {{"nosuch", "alpha", "2", "out/bin"}, "'nosuch' is not a folder\n"},
      {{"build/bin", "gamma", "2", "out/bin"}, "'gamma' is not a program of 'build/bin'\n"},
      {{"build/bin", "../bin/alpha", "2", "out/bin"}, "'../bin/alpha' is not a program name\n"},
      {{"build/bin", "-alpha", "2", "out/bin"}, "'-alpha' is not a program name\n"},
      {{"build/bin", "beta", "2", "out/bin"}, "'beta' of 'build/bin' is slowed already\n"},
      {{"build/bin", "alpha", "0", "out/bin"}, "'0' is not a percentage above 0\n"},
      {{"build/bin", "alpha", "0.00", "out/bin"}, "'0.00' is not a percentage above 0\n"},
      {{"build/bin", "alpha", "-2", "out/bin"}, "'-2' is not a percentage above 0\n"},
      {{"build/bin", "alpha", "2%", "out/bin"}, "'2%' is not a percentage above 0\n"},
      {{"build/bin", "alpha", "1e2", "out/bin"}, "'1e2' is not a percentage above 0\n"},
      {{"build/bin", "alpha", "", "out/bin"}, "'' is not a percentage above 0\n"},
      {{"build/bin", "alpha", "2", "build/bin"}, "'build/bin' exists already\n"},
      {{"build/bin", "alpha", "2", "build/bin/slowed"},
       "'build/bin/slowed' lies inside 'build/bin'\n"},
      {{"build/bin", "alpha", "2", "other/bin"},
       "'other/lib' does not hold the same platform.txt as 'build/bin/../lib'\n"},
      {{"build/bin", "failing", "2", "out/bin"},
       "build/bin/failing ended with status 3 while being timed\n"},
      {{"build/bin", "alpha", "99999999999999999999", "out/bin"},
       "99999999999999999999% of alpha's time is more work units than the wrapper can count\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    KnownChangeTree known;
    known.tree.write("other/lib/platform.txt", "platform 2\n");
    known.tree.write("build/bin/failing", "#!/bin/sh\nexit 3\n", true);
    known.tree.write("build/bin/beta.original", "");
    test::ChildResult result = known.run(c.args);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_TRUE(result.err.ends_with(c.said)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(known.tree.root() / "out"));
    EXPECT_FALSE(fs::exists(known.tree.root() / "other/bin"));
    EXPECT_FALSE(fs::exists(known.tree.root() / "build/bin/slowed"));
  }

  KnownChangeTree short_program;
  test::ChildResult too_little = short_program.run({"build/bin", "alpha", "0.0000001", "out/bin"});
  EXPECT_EQ(too_little.exit_status, 2);
  EXPECT_TRUE(too_little.err.starts_with("known-change.sh: 0.0000001% of alpha's median of "))
      << too_little.err;
  EXPECT_EQ(std::count(too_little.err.begin(), too_little.err.end(), '\n'), 1) << too_little.err;
  EXPECT_FALSE(fs::exists(short_program.tree.root() / "out"));

  KnownChangeTree unbuilt;
  fs::remove(unbuilt.tree.root() / "build/microbench/slowed");
  test::ChildResult result = unbuilt.run({"build/bin", "alpha", "2", "out/bin"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_TRUE(result.err.ends_with(
      "build/microbench/slowed is not built (cmake --build build --target slowed builds it)\n"))
      << result.err;
  EXPECT_FALSE(fs::exists(unbuilt.tree.root() / "out"));
}

// The wrapper stops in one line naming the file or program at fault: exit 127, as a shell's, when
// the program cannot be run, 2 when the file beside it cannot say what to run.
TEST(Slowed, FailsInOneLineNamingThePath) {
  struct Case {
    const char *name;
    const char *slowing;  // the file beside the wrapper; none when null
    int exit_status;
    std::string said;  // after the scratch folder's path
  };
  const Case cases[] = {
      {"a missing program", "0\nmissing\n", 127, "/missing: No such file or directory\n"},
      {"a program that cannot be run", "0\nprogram.slowed\n", 127,
       "/program.slowed: Permission denied\n"},
      {"no file", nullptr, 2, "/program.slowed: No such file or directory\n"},
      {"no number", "many\necho\n", 2,
       "/program.slowed: the first line is not a number of work units\n"},
      {"a negative number", "-1\necho\n", 2,
       "/program.slowed: the first line is not a number of work units\n"},
      {"a number too large", "18446744073709551616\necho\n", 2,
       "/program.slowed: the first line is not a number of work units\n"},
      {"no program", "10\n", 2, "/program.slowed: the second line names no program\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder scratch;
    const fs::path folder = fs::canonical(scratch.path);  // the wrapper names its folder resolved
    fs::copy_file(ZEL_SLOWED, folder / "program");
    if (c.slowing) std::ofstream(folder / "program.slowed") << c.slowing;
    test::ChildResult result = test::run_child({.argv = {(folder / "program").string()}});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_TRUE(result.err.starts_with("slowed: ")) << result.err;
    EXPECT_TRUE(result.err.ends_with(folder.string() + c.said)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace zel
