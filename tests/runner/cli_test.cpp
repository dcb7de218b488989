#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "history.h"
#include "machine_state_file.h"
#include "part_table.h"
#include "pinning.h"
#include "result_files.h"
#include "run.h"
#include "runs_file.h"
#include "support/child.h"
#include "support/occurrences.h"
#include "support/temp_folder.h"
#include "text.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

std::string contents_of(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch folder with a manifest of fake programs beside the suite's mode and part tables:
// "fibonacci-reference" and "fibonacci-collected" run the well-behaved fake, "primes-collected"
// the one that exits 3, and "primes-reference" is listed but not built.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ + "/bin");
    fs::copy_file(ZEL_MODE_TABLE, folder_ + "/modes.tsv");
    fs::copy_file(part_table_beside(ZEL_MANIFEST), folder_ + "/parts.tsv");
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
    return test::run_child({.argv = args});
  }

  // Starts zelbench in a process group of its own, fibonacci-collected made slow (a second) or
  // the given fake, with stdout and stderr into files of the scratch folder and the variables
  // added to its environment; returns its pid.
  pid_t start_zelbench(std::vector<std::string> args, const std::string &fake = "slow_ok",
                       std::vector<std::string> extra_env = {}) {
    fs::remove(folder_ + "/bin/fibonacci-collected");
    fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/" + fake,
                       folder_ + "/bin/fibonacci-collected");
    args.insert(args.begin(), {ZELBENCH, "--manifest", folder_ + "/programs.tsv", "--bin",
                               folder_ + "/bin", "--filter", "fibonacci-collected", "--warmup", "0",
                               "--rounds", "1", "--budget", "0"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char *> argv, env;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (char **variable = environ; *variable; variable++) env.push_back(*variable);
    for (std::string &variable : extra_env) env.push_back(variable.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string file(const std::string &name) const {
    std::ostringstream text;
    text << std::ifstream(folder_ + "/" + name).rdbuf();
    return text.str();
  }

  // The page as headless Chromium renders it, with every request bound to fail, into DOM_FILE.
  void render(const std::string &page, const std::string &dom_file) {
    test::ChildResult rendered = test::run_child(
        {.argv = {"/usr/bin/env", "chromium", "--headless", "--disable-gpu", "--no-sandbox",
                  "--user-data-dir=" + folder_ + "/chromium-profile", "--proxy-server=127.0.0.1:9",
                  "--host-resolver-rules=MAP * ~NOTFOUND", "--dump-dom", "file://" + page}});
    ASSERT_EQ(rendered.exit_status, 0) << rendered.err;
    ASSERT_NE(rendered.out.find("</html>"), std::string::npos) << rendered.out;
    std::ofstream(dom_file) << rendered.out;
  }

  // check_page.py's verdict on a page and its rendering.
  test::ChildResult check_page(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "python3", ZEL_CHECK_PAGE});
    return test::run_child({.argv = args});
  }

  test::TempFolder temp_;
  std::string folder_ = temp_.path.string();
};

TEST_F(Cli, BadInputIsOneLineAndExitTwoWithNothingWritten) {
  std::ofstream(folder_ + "/garbage.csv") << "not,a,runs,file\n";
  std::ofstream(folder_ + "/a-file") << "x";
  std::ofstream(folder_ + "/twice.tsv") << "fibonacci-reference\tfibonacci\treference\t42\n"
                                           "fibonacci-reference\tfibonacci\tcollected\t42\n";
  for (const char *folder : {"/alone", "/broken", "/piped"}) {
    fs::create_directory(folder_ + folder);
    fs::copy_file(folder_ + "/programs.tsv", folder_ + folder + "/programs.tsv");
  }
  std::ofstream(folder_ + "/broken/modes.tsv") << "mode\tcollector\ncollected\tmaybe\n";
  // A table that would never end, were it read as it comes.
  fs::copy_file(folder_ + "/modes.tsv", folder_ + "/piped/modes.tsv");
  ASSERT_EQ(mkfifo((folder_ + "/piped/parts.tsv").c_str(), 0600), 0);
  fs::create_directory_symlink(folder_, folder_ + "/here");
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--filter", "quicksort"}, "unknown filter 'quicksort'"},
      {{"--filter", "hailstone"}, "unknown filter 'hailstone'"},
      {{"--manifest", folder_ + "/twice.tsv"}, "twice.tsv:2: program name 'fibonacci-reference'"},
      {{"--manifest", folder_ + "/alone/programs.tsv"}, "mode table: cannot read"},
      {{"--manifest", folder_ + "/piped/programs.tsv", "--metric", "instructions"},
       "part table: cannot read " + folder_ + "/piped/parts.tsv: not a regular file"},
      {{"--manifest", folder_ + "/broken/programs.tsv"},
       "broken/modes.tsv:2: expected yes or no under 'collector', got 'maybe'"},
      {{"--bin", folder_ + "/nowhere"}, "none of the 4 selected programs is built in"},
      {{"--rounds", "0"}, "--rounds: expected"},
      {{"--timeout"}, "--timeout: missing value"},
      {{"--precision", "-1"}, "--precision: expected a percentage"},
      {{"--pin", "first"}, "--pin: expected a CPU number or 'none'"},
      {{"--metric", "cycles"}, "--metric: expected time or instructions, got 'cycles'"},
      {{"--pin", "4000"}, "--pin: cannot run on CPU 4000"},
      {{"--compare", folder_ + "/missing"}, "baseline: cannot read"},
      {{"--compare", folder_ + "/garbage.csv"}, "baseline: " + folder_ + "/garbage.csv"},
      // A name with a line break and a terminal escape stays on the one line, escaped.
      {{"--compare", folder_ + "/\x1b[2J\nx.csv"},
       "baseline: cannot read " + folder_ + "/\\x1b[2J\\nx.csv: No such file or directory"},
      {{"--fail-on-regression", "5"}, "needs --compare"},
      {{"--against", folder_ + "/bin", "--compare", folder_ + "/missing"},
       "--against and --compare cannot be used together"},
      {{"--against", folder_ + "/nowhere"}, "none of the 4 selected programs is built in"},
      {{"--output", folder_ + "/a-file/results"}, "cannot create output folder"},
      {{"--history", folder_ + "/a-file/history"}, "--history: cannot create folder"},
      // One folder for both would hold two locks of one name.
      {{"--history", folder_ + "/results"}, "--history: " + folder_ + "/results is the output"},
      {{"--history", folder_ + "/here/./results/"}, "/here/./results/ is the output folder"},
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
  // Every timed run had its state probe, which the noise section sums up.
  EXPECT_NE(result.out.find("state probe before each timed run: median "), std::string::npos)
      << result.out;
  std::vector<std::string> files;
  for (const auto &entry : fs::directory_iterator(folder_ + "/results")) {
    files.push_back(entry.path().filename());
  }
  std::vector<std::string> expected;
  for (const ResultFile &file : result_files()) expected.push_back(file.name);
  expected.push_back(machine_state_file);  // the run had probes: it adds its fast level
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

// Without --pin the runs follow the fast CPU of those the runner may use; --pin stops that.
TEST_F(Cli, RunsFollowTheFastCpuUnlessPinned) {
  const std::vector<int> allowed = allowed_cpus();
  ASSERT_FALSE(allowed.empty());
  const std::string first = std::to_string(allowed[0]);
  const bool follows = allowed.size() > 1;
  struct Case {
    std::vector<std::string> args;
    std::string reason;
    std::set<std::string> cpus;  // the runs' cpu column; "" for unpinned runs
  };
  std::set<std::string> followed{""};
  if (follows) followed.clear();
  for (int cpu : follows ? allowed : std::vector<int>{}) followed.insert(std::to_string(cpu));
  const Case cases[] = {
      {{}, follows ? "followed the fast CPU" : "not pinned: one CPU", followed},
      {{"--pin", first}, "pinned to CPU " + first + " (--pin)", {first}},
      {{"--pin", "none"}, "not pinned (--pin none)", {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", folder_ + "/results", "--filter", "fibonacci"});
    test::ChildResult result = zelbench(args);
    EXPECT_NE(result.out.find(c.reason), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("the probes that chose") != std::string::npos,
              follows && c.args.empty())
        << result.out;
    std::set<std::string> cpus;
    for (const RunRecord &run : read_runs_csv(folder_ + "/results/runs.csv")) {
      cpus.insert(run.cpu ? std::to_string(*run.cpu) : "");
    }
    // Following, a block may stay on one CPU all along; it never leaves the allowed ones.
    if (c.args.empty() && follows) {
      EXPECT_TRUE(std::includes(c.cpus.begin(), c.cpus.end(), cpus.begin(), cpus.end()));
    } else {
      EXPECT_EQ(cpus, c.cpus);
    }
  }
}

// The kind, subject, workloads, numerator and denominator of each ratio in a results.json.
std::vector<std::string> ratio_names(const std::string &json) {
  std::vector<std::string> names;
  for (const std::string &line : text::split(json, '\n')) {
    size_t start = line.find("{\"kind\": "), end = line.find(", \"estimate\": ");
    if (start != std::string::npos && end != std::string::npos) {
      names.push_back(line.substr(start + 1, end - start - 1));
    }
  }
  return names;
}

// A workload that only the manifest names, and modes only the mode table names: its programs
// get their ratios to the reference, the mode cost of the two modes and a filter term.
TEST_F(Cli, AWorkloadOnlyTheManifestNamesGetsItsRatiosModeCostAndFilterTerm) {
  std::ofstream manifest(folder_ + "/sorting.tsv");
  for (const char *mode : {"collected", "uncollected", "reference"}) {
    std::string name = std::string("sorting-") + mode;
    fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/ok", folder_ + "/bin/" + name);
    manifest << name << "\tsorting\t" << mode << "\t42\n";
  }
  manifest.close();
  auto ratio = [](const std::string &kind, const std::string &subject, const std::string &workload,
                  const std::string &numerator, const std::string &denominator) {
    return "\"kind\": \"" + kind + "\", \"subject\": \"" + subject + "\", \"workloads\": [\"" +
           workload + "\"], \"numerator\": \"" + numerator + "\", \"denominator\": \"" +
           denominator + "\"";
  };
  struct Case {
    std::string filter;
    std::vector<std::string> ratios;
  };
  const Case cases[] = {
      {"sorting",
       {ratio("reference", "sorting", "sorting", "sorting-collected", "sorting-reference"),
        ratio("reference", "sorting", "sorting", "sorting-uncollected", "sorting-reference"),
        ratio("collector", "sorting", "sorting", "sorting-collected", "sorting-uncollected"),
        ratio("suite", "collected", "sorting", "collected", "reference"),
        ratio("suite", "uncollected", "sorting", "uncollected", "reference")}},
      {"sorting-uncollected",
       {ratio("reference", "sorting", "sorting", "sorting-uncollected", "sorting-reference"),
        ratio("suite", "uncollected", "sorting", "uncollected", "reference")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.filter);
    test::ChildResult result = zelbench({"--manifest", folder_ + "/sorting.tsv", "--filter",
                                         c.filter, "--output", folder_ + "/sorting"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(ratio_names(file("sorting/results.json")), c.ratios);
    EXPECT_NE(result.out.find("\nsorting   "), std::string::npos) << result.out;
  }
}

// Every wall time of a runs.csv replaced by its program's median times the factor, and every
// probe time left out, so that a comparison with it spans every run and has a known answer however
// the machine's speed and state move between two runs, and a slow run under load cannot widen it.
void scale_wall_times(const std::string &runs_csv, double factor) {
  std::vector<std::string> lines = text::split(contents_of(runs_csv), '\n');
  std::vector<std::string> header = text::split(lines.at(0), ',');
  size_t probe = std::find(header.begin(), header.end(), "probe_s") - header.begin();
  std::map<std::string, std::vector<double>> times;
  for (size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> fields = text::split(lines[i], ',');
    if (fields.size() > 7) times[fields[0]].push_back(std::stod(fields[7]));
  }
  std::string scaled;
  for (const std::string &line : lines) {
    std::vector<std::string> fields = text::split(line, ',');
    if (fields.size() > 7 && fields[7] != "wall_s") {
      std::vector<double> &program = times[fields[0]];
      std::nth_element(program.begin(), program.begin() + program.size() / 2, program.end());
      fields[7] = std::to_string(program[program.size() / 2] * factor);
      if (probe < fields.size()) fields[probe] = "";
    }
    for (size_t i = 0; i < fields.size(); i++) scaled += (i ? "," : "") + fields[i];
    if (!line.empty()) scaled += "\n";
  }
  std::ofstream(runs_csv) << scaled;
}

// Against a baseline ten times slower nothing regressed, so the gate passes; two runs of the same
// programs a minute apart could differ by more than any gate on a busy machine.
TEST_F(Cli, CompareWithASlowerBaselinePassesTheRegressionGate) {
  ASSERT_EQ(zelbench({"--filter", "fibonacci", "--rounds", "6", "--output", folder_ + "/before"})
                .exit_status,
            0);
  scale_wall_times(folder_ + "/before/runs.csv", 10);
  // The baseline has no probes, so every run of this one counts, and a busy machine makes some of
  // them many times slower: 30 rounds make batches of 5, whose medians a few slow runs do not move,
  // so the interval stays below the baseline's (with 12, batches of 2 once reached past it).
  test::ChildResult result =
      zelbench({"--filter", "fibonacci", "--rounds", "30", "--output", folder_ + "/after",
                "--compare", folder_ + "/before", "--fail-on-regression", "5"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Against " + folder_ + "/before"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("faster"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("too few runs"), std::string::npos) << result.out;
}

// A second build of fibonacci's programs beside the first: both sides run, every row of runs.csv
// names its side, and the gate fails each program it cannot judge with too few pairs, and a side
// that fails is named.
TEST_F(Cli, AgainstRunsBothSidesAndItsGateNeverPassesWhatItCannotJudge) {
  fs::create_directories(folder_ + "/other/bin");
  for (const char *name : {"fibonacci-reference", "fibonacci-collected"}) {
    fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/ok", folder_ + "/other/bin/" + name);
  }
  const std::string history = folder_ + "/history";
  test::ChildResult result =
      zelbench({"--filter", "fibonacci", "--against", folder_ + "/other/bin", "--output",
                folder_ + "/results", "--fail-on-regression", "5", "--history", history});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_NE(result.out.find("against: " + folder_ + "/other/bin"), std::string::npos) << result.out;
  // Three pairs are too few whatever the machine's state: one line each.
  std::vector<std::string> lines = text::split(result.err, '\n');
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &line) { return line.rfind("zelbench: ", 0) == 0; }),
            2)
      << result.err;
  for (const char *program : {"fibonacci-reference", "fibonacci-collected"}) {
    EXPECT_NE(result.err.find(std::string("zelbench: ") + program + ": no paired ratio to judge ("),
              std::string::npos)
        << result.err;
  }
  std::map<Side, int> sides;
  for (const RunRecord &run : read_runs_csv(folder_ + "/results/runs.csv")) sides[run.side]++;
  EXPECT_EQ(sides, (std::map<Side, int>{{Side::current, 8}, {Side::against, 8}}));
  EXPECT_NE(contents_of(folder_ + "/results/results.json").find("\"against\": {"),
            std::string::npos);
  // The history entry keeps both sides' runs and the paired ratios, and reads back the current
  // side's alone, each program's paired ratio and which side is which; its page charts them.
  std::vector<std::string> warnings;
  std::vector<HistoryEntry> entries =
      read_history(history, read_mode_table(folder_ + "/modes.tsv"), warnings);
  ASSERT_EQ(entries.size(), 1u);
  for (const ProgramSummary &program : entries[0].analysis.programs) EXPECT_EQ(program.n, 3);
  const std::string entry = history + "/" + entries[0].name;
  EXPECT_NE(contents_of(entry + "/results.json").find("\"against\": {"), std::string::npos);
  EXPECT_EQ(read_runs_csv(entry + "/runs.csv").size(), 16u);
  EXPECT_EQ(entries[0].paired.size(), 2u);
  ASSERT_TRUE(entries[0].sides);
  EXPECT_EQ(entries[0].sides->against_folder, folder_ + "/other/bin");
  EXPECT_FALSE(entries[0].sides->against_commit);
  const std::string page = contents_of(history + "/index.html");
  EXPECT_NE(page.find(folder_ + "/other/bin (not in a git work tree)"), std::string::npos);
  const size_t paired = page.find("<h2>Paired time ratios, current / against</h2>");
  ASSERT_NE(paired, std::string::npos) << page;
  const std::string section = page.substr(paired, page.find("<h2>", paired + 1) - paired);
  // Three pairs are no result: each chart says why.
  EXPECT_EQ(test::occurrences(section, " in its one entry</text>"), 2u) << section;

  fs::remove(folder_ + "/other/bin/fibonacci-collected");
  fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/exit_3",
                     folder_ + "/other/bin/fibonacci-collected");
  result = zelbench({"--filter", "fibonacci", "--against", folder_ + "/other/bin", "--output",
                     folder_ + "/results"});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_NE(result.out.find("fibonacci-collected (against): exit 3"), std::string::npos)
      << result.out;
}

// The real programs against a copy of them, as a developer runs a second build.
TEST_F(Cli, AgainstACopyOfTheBuiltProgramsReportsBothSides) {
  const fs::path built(ZEL_BIN_DIR), copy = folder_ + "/copy";
  fs::create_directories(copy / "bin");
  fs::copy(built.parent_path() / "lib", copy / "lib", fs::copy_options::recursive);
  for (const auto &entry : fs::directory_iterator(built)) {
    if (entry.path().filename().string().rfind("fibonacci-", 0) == 0) {
      fs::copy_file(entry.path(), copy / "bin" / entry.path().filename());
    }
  }
  test::ChildResult result = test::run_child(
      {.argv = {ZELBENCH, "--manifest", ZEL_MANIFEST, "--bin", ZEL_BIN_DIR, "--against",
                (copy / "bin").string(), "--filter", "fibonacci", "--rounds", "6", "--budget", "1",
                "--output", folder_ + "/results"}});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  for (const std::string &side :
       {"current: " + built.string(), "against: " + (copy / "bin").string()}) {
    EXPECT_NE(result.out.find(side), std::string::npos) << side << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("fibonacci-collected"), std::string::npos) << result.out;
}

// A baseline ten times faster than this run: with fewer than 6 runs a side there is no interval
// to judge by, so the gate fails saying so rather than passing the slowdown as "no change".
TEST_F(Cli, RegressionGateNeverPassesWhatItCannotJudge) {
  struct Case {
    const char *rounds;   // of the baseline, every one of which counts (its probes left out)
    const char *verdict;  // in the comparison table
    std::string problem;  // the gate's line on stderr, up to the number of this run's runs
  };
  const Case cases[] = {
      {"5", "too few runs to tell",
       "zelbench: too few runs to tell whether 2 of the compared programs regressed: an "
       "estimate needs 6 runs a side (fibonacci-reference: 5 against "},
      {"6", "slower", "zelbench: regression beyond the allowed percentage\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rounds);
    const std::string before = folder_ + "/before" + c.rounds;
    ASSERT_EQ(
        zelbench({"--filter", "fibonacci", "--rounds", c.rounds, "--output", before}).exit_status,
        0);
    scale_wall_times(before + "/runs.csv", 0.1);
    // This run's probes judge its runs: twice the rounds leave it 6 fast ones on a busy machine.
    test::ChildResult result =
        zelbench({"--filter", "fibonacci", "--rounds", "12", "--output", folder_ + "/after",
                  "--compare", before, "--fail-on-regression", "5"});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.out.find(c.verdict), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("no change"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.problem), std::string::npos) << result.err;
  }
}

// Checks the condition every millisecond for up to ten seconds.
bool eventually(const std::function<bool()> &condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The child of zelbench that runs the slow program, directly or under valgrind (not its
// reference, nor, say, git), or 0.
// A file of /proc, or "" when its process is gone: a read of a vanished process's file fails with
// ESRCH, which a stream would throw as an exception.
std::string proc_file(const std::string &path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

pid_t program_of(pid_t runner) {
  // Between the runner and the program: its starter, and its namespace's init where it has one.
  std::vector<pid_t> pending = {runner};
  while (!pending.empty()) {
    pid_t parent = pending.back();
    pending.pop_back();
    std::istringstream list(proc_file("/proc/" + std::to_string(parent) + "/task/" +
                                      std::to_string(parent) + "/children"));
    for (pid_t child = 0; list >> child;) {
      std::string text = proc_file("/proc/" + std::to_string(child) + "/cmdline");
      bool starter = text.substr(0, text.find('\0')).ends_with("/zelbench-starter");
      if (!starter && text.find("/bin/fibonacci-collected") != std::string::npos) return child;
      pending.push_back(child);
    }
  }
  return 0;
}

// The command lines of the processes, zombies aside, whose environment holds the variable.
std::vector<std::string> commands_with(const std::string &variable) {
  std::vector<std::string> commands;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::string environment = proc_file(entry.path() / "environ");
    if (environment.find(variable + '\0') != std::string::npos) {
      commands.push_back(proc_file(entry.path() / "cmdline"));
    }
  }
  return commands;
}

// A process's state letter: R, S, T (stopped), Z, ...; 0 when it is gone.
char state_of(pid_t pid) {
  std::string text = proc_file("/proc/" + std::to_string(pid) + "/stat");
  size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? 0 : text[name_end + 2];
}

int exit_status_of(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Cli, StoppedRunnerStopsItsProgramAndRepeatsTheRun) {
  // The second program moves itself into the runner's process group, out of its own.
  for (const char *fake : {"slow_ok", "slow_ok_in_runner_group"}) {
    SCOPED_TRACE(fake);
    pid_t runner = start_zelbench({"--output", folder_ + "/results"}, fake);
    pid_t program = 0;
    ASSERT_TRUE(eventually([&] { return (program = program_of(runner)) != 0; }));
    kill(runner, SIGTSTP);
    EXPECT_TRUE(eventually([&] { return state_of(runner) == 'T' && state_of(program) == 'T'; }))
        << state_of(runner) << state_of(program);
    kill(runner, SIGCONT);
    EXPECT_EQ(exit_status_of(runner), 0) << file("err");
    std::string runs = file("results/runs.csv");
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 4) << runs;  // the reference ran once
    EXPECT_NE(runs.find(",runner_stopped,"), std::string::npos) << runs;
    EXPECT_NE(file("out").find("repeated runs, not counted: 1 runner stopped"), std::string::npos)
        << file("out");
  }
}

TEST_F(Cli, SecondRunIntoAHeldFolderExitsTwoNamingTheHolder) {
  fs::create_directories(folder_ + "/results");
  int held = open((folder_ + "/results/.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(write(held, "4321", 4), 4);
  test::ChildResult result = zelbench({"--output", folder_ + "/results"});
  close(held);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "zelbench: output folder " + folder_ +
                            "/results is in use by another run (pid 4321)\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ + "/results"), {}), 1);
  EXPECT_EQ(file("results/.lock"), "4321");
}

TEST_F(Cli, InterruptedRunRemovesItsLockAndTheFolderItCreated) {
  std::string created = folder_ + "/new";
  pid_t runner = start_zelbench({"--output", created + "/results"});
  pid_t program = 0;
  ASSERT_TRUE(eventually([&] { return (program = program_of(runner)) != 0; }));
  kill(runner, SIGINT);
  EXPECT_EQ(exit_status_of(runner), 128 + SIGINT);
  EXPECT_FALSE(fs::exists(created)) << fs::exists(created + "/results/.lock");
  EXPECT_TRUE(eventually([&] { return state_of(program) == 0; })) << state_of(program);
}

// Whatever stands at a name the runner writes (a link to a file elsewhere, a second name of one,
// a FIFO) is replaced or refused, never written through and never waited on.
TEST_F(Cli, NoLinkOrOddFileInTheOutputFolderIsWrittenThrough) {
  const std::string results = folder_ + "/results", outside = folder_ + "/precious";
  struct Case {
    const char *name;
    std::function<void()> plant;
    int exit_status;
    const char *problem;  // what the lock file is, for a run refused
  };
  std::vector<Case> cases = {
      {"lock is a link", [&] { fs::create_symlink(outside, results + "/.lock"); }, 2,
       "is a symbolic link"},
      {"lock is a dangling link",
       [&] { fs::create_symlink(folder_ + "/nothing", results + "/.lock"); }, 2,
       "is a symbolic link"},
      {"lock is a hard link", [&] { fs::create_hard_link(outside, results + "/.lock"); }, 2,
       "has 2 names (hard links)"},
      {"lock is a FIFO", [&] { mkfifo((results + "/.lock").c_str(), 0644); }, 2,
       "is not a regular file"},
      {"lock is another user's",
       [&] {
         std::ofstream(results + "/.lock").close();
         if (chown((results + "/.lock").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "not root";
       },
       2, "belongs to another user"},
      {"result file is a link", [&] { fs::create_symlink(outside, results + "/results.json"); }, 0,
       nullptr},
      {"result file is a hard link", [&] { fs::create_hard_link(outside, results + "/runs.csv"); },
       0, nullptr},
      {"result file is a FIFO", [&] { mkfifo((results + "/results.md").c_str(), 0644); }, 0,
       nullptr},
      {"old temporary name is a FIFO",
       [&] { mkfifo((results + "/results.json.tmp1").c_str(), 0644); }, 0, nullptr},
  };
  if (geteuid() != 0) cases.erase(cases.begin() + 4);  // another user's lock needs root to plant
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(results);
    fs::create_directories(results);
    std::ofstream(outside) << "precious";
    c.plant();
    test::ChildResult result = zelbench({"--filter", "fibonacci", "--output", results});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_EQ(contents_of(outside), "precious");
    if (c.exit_status == 2) {
      EXPECT_EQ(result.err, "zelbench: output folder " + results + ": its lock file .lock " +
                                c.problem + "; refusing to use it\n");
      EXPECT_FALSE(fs::exists(results + "/results.json"));
      continue;
    }
    for (const ResultFile &file : result_files()) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(results + "/" + file.name))) << file.name;
      EXPECT_EQ(fs::hard_link_count(results + "/" + file.name), 1u) << file.name;
    }
    EXPECT_FALSE(fs::exists(results + "/.lock"));
  }
}

TEST_F(Cli, EverySignalThatEndsTheRunnerEndsItsProgramAndLeavesNothingBehind) {
  // SIGKILL cannot be caught: the program dies of it with the runner, and so does the daemon
  // (the sleep command) the second fake leaves, but the folder and its lock file stay. A counted
  // run's scratch folder is in TMPDIR; the marker in the environment finds what the run started.
  struct Case {
    int signal;
    bool counted;
    const char *fake;
  };
  const Case cases[] = {{SIGHUP, false, "slow_ok"},       {SIGINT, false, "slow_ok"},
                        {SIGQUIT, false, "slow_ok"},      {SIGTERM, false, "slow_ok"},
                        {SIGUSR1, false, "slow_ok"},      {SIGKILL, false, "slow_ok"},
                        {SIGINT, true, "slow_ok"},        {SIGTERM, true, "slow_ok"},
                        {SIGKILL, false, "leave_daemon"}, {SIGTERM, false, "leave_daemon"}};
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default action dumps core
  std::string marker;
  auto daemon_running = [&] {
    for (const std::string &command : commands_with(marker)) {
      if (command.rfind(std::string("sleep") + '\0', 0) == 0) return true;
    }
    return false;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << strsignal(c.signal) << (c.counted ? ", counted" : "") << ", " << c.fake);
    // Without a PID namespace a daemon outlives a SIGKILL of the runner, as docs/design.md says.
    bool kills_daemon = c.signal == SIGKILL && std::string(c.fake) == "leave_daemon";
    if (kills_daemon && !pid_namespaces_permitted()) continue;
    const std::string created = folder_ + "/new", scratch = folder_ + "/tmp";
    fs::create_directories(scratch);
    std::vector<std::string> args = {"--output", created + "/results"};
    if (c.counted) args.insert(args.end(), {"--metric", "instructions"});
    marker = "ZEL_TEST_RUN=" + folder_ + "/" + std::to_string(&c - cases);
    pid_t runner = start_zelbench(args, c.fake, {"TMPDIR=" + scratch, marker});
    pid_t program = 0;
    ASSERT_TRUE(eventually([&] { return (program = program_of(runner)) != 0; }));
    if (std::string(c.fake) == "leave_daemon") {
      ASSERT_TRUE(eventually(daemon_running));
    }
    kill(runner, c.signal);
    EXPECT_EQ(exit_status_of(runner), 128 + c.signal);
    EXPECT_TRUE(eventually([&] { return state_of(program) == 0 || state_of(program) == 'Z'; }))
        << state_of(program);
    EXPECT_TRUE(eventually([&] { return commands_with(marker).empty(); }))
        << commands_with(marker).size() << " processes of the run left";
    EXPECT_EQ(fs::exists(created + "/results/.lock"), c.signal == SIGKILL);
    if (c.signal != SIGKILL) {
      EXPECT_FALSE(fs::exists(created));
    }
    EXPECT_TRUE(fs::is_empty(scratch));
    fs::remove_all(created);
    fs::remove_all(scratch);
  }
}

TEST_F(Cli, AProgramThatContinuesItsRunnerIsRepeatedAFewTimesAndThenGivenUp) {
  // The program asks through the FIFO; the test continues the runner at each request, till the
  // runner ends (a pid not reaped yet is still the runner's, so no SIGCONT hits a stranger).
  const std::string fifo = folder_ + "/continue";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int requests = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  pid_t runner = start_zelbench(
      {"--output", folder_ + "/results", "--warmup", "1", "--rounds", "2", "--seed", "3"},
      "continue_runner", {"ZEL_CONTINUE_FIFO=" + fifo});
  int status = 0;
  for (int tries = 0; tries < 30000 && waitpid(runner, &status, WNOHANG) == 0; tries++) {
    for (char request; read(requests, &request, 1) == 1;) kill(runner, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (waitpid(runner, &status, WNOHANG) == 0) {
    kill(runner, SIGKILL);
    waitpid(runner, nullptr, 0);
  }
  close(requests);
  // No run of the program counts, which is a problem of the run, not a program without numbers.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << file("err");
  EXPECT_NE(file("out").find("no undisturbed run"), std::string::npos) << file("out");
  // Warm-up and two rounds: three places, each run 1 + 3 times, the last given up.
  std::string runs = file("results/runs.csv");
  auto rows = [&](const std::string &word) {
    size_t count = 0;
    for (size_t at = runs.find(word); at != std::string::npos; at = runs.find(word, at + 1)) {
      count++;
    }
    return count;
  };
  EXPECT_EQ(rows(",runner_stopped,"), 9u) << runs;
  EXPECT_EQ(rows(",given_up,"), 3u) << runs;
  EXPECT_NE(file("out").find("9 runner stopped, 3 runner stopped, not run again"),
            std::string::npos)
      << file("out");
}

// Each result file's contents, by name, and what else the folder holds.
std::map<std::string, std::string> folder_contents(const std::string &folder) {
  std::map<std::string, std::string> contents;
  for (const auto &entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    contents[name] = entry.is_regular_file() ? contents_of(entry.path()) : "(not a file)";
  }
  return contents;
}

// A run whose files cannot all be written leaves the earlier set whole, yet prints its report.
TEST_F(Cli, AFailedWriteLeavesTheEarlierResultSetWholeAndPrintsTheReport) {
  const std::string results = folder_ + "/results";
  struct Case {
    const char *name;
    std::string limit;            // set by the shell that starts zelbench
    std::function<void()> plant;  // done to the folder before
    std::string problem;
  };
  const Case cases[] = {
      // A limit of 6 KiB on a file's size stops the write of results.html (7.5 KiB) after the
      // smaller files were written, as a full disk would.
      {"a file too large", "ulimit -f 12; trap '' XFSZ;", [] {}, "File too large"},
      {"a file too large, its signal left to end the process", "ulimit -f 12;", [] {},
       "File too large"},
      {"a folder at a file's name", "",
       [&] {
         fs::remove(results + "/ratios.svg");
         fs::create_directory(results + "/ratios.svg");
       },
       "ratios.svg: a folder stands at that name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(results);
    ASSERT_EQ(zelbench({"--filter", "fibonacci", "--output", results}).exit_status, 0);
    c.plant();
    std::map<std::string, std::string> before = folder_contents(results);
    test::ChildResult result = test::run_child(
        {.argv = {"/bin/sh", "-c", c.limit + " exec \"$@\"", "sh", ZELBENCH, "--manifest",
                  folder_ + "/programs.tsv", "--bin", folder_ + "/bin", "--warmup", "0", "--rounds",
                  "4", "--budget", "0", "--filter", "fibonacci", "--output", results}});
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_NE(result.out.find("fibonacci-collected"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Results in"), std::string::npos) << result.out;
    // After the progress lines, one line names the problem.
    std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
    const std::string start = "zelbench: cannot write the results to " + results + " (",
                      end = "); its earlier results are left as they were\n";
    EXPECT_EQ(last.rfind(start, 0), 0u) << result.err;
    EXPECT_EQ(last.substr(last.size() - std::min(last.size(), end.size())), end) << result.err;
    EXPECT_NE(last.find(c.problem), std::string::npos) << result.err;
    EXPECT_EQ(folder_contents(results), before);
  }
}

bool strace_works() {
  return test::run_child({.argv = {"strace", "-o", "/dev/null", "/bin/true"}}).exit_status == 0;
}

// A signal delivered at one of the runner's renames, most of which replace the result set: once
// the run has ended, or after a SIGKILL once the next run has held the folder, the folder holds
// the earlier set or the new one, whole, and nothing of the replacement is left. The earlier set
// is planted, each file saying "old"; the next run measures nothing, so it writes no set itself.
TEST_F(Cli, ASignalAtAnyRenameLeavesOneWholeResultSet) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const std::string results = folder_ + "/results";
  struct Case {
    int signal;
    int rename;  // which of the runner's renames it arrives at
  };
  std::vector<Case> cases;
  for (int signal : {SIGUSR1, SIGALRM, SIGXCPU, SIGTERM}) cases.push_back({signal, 3});
  for (int rename = 1; rename <= 15; rename++) cases.push_back({SIGKILL, rename});
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.signal) << " at rename " << c.rename);
    fs::remove_all(results);
    fs::create_directories(results);
    for (const ResultFile &file : result_files()) std::ofstream(results + "/" + file.name) << "old";
    std::string inject =
        "inject=rename:signal=" + std::to_string(c.signal) + ":when=" + std::to_string(c.rename);
    test::run_child({.argv = {"strace",       "-o",
                              "/dev/null",    "-e",
                              "trace=rename", "-e",
                              inject,         ZELBENCH,
                              "--manifest",   folder_ + "/programs.tsv",
                              "--bin",        folder_ + "/bin",
                              "--warmup",     "0",
                              "--rounds",     "1",
                              "--budget",     "0",
                              "--filter",     "fibonacci",
                              "--output",     results}});
    if (c.signal == SIGKILL) {
      EXPECT_EQ(zelbench({"--filter", "primes-collected", "--output", results}).exit_status, 1);
    }
    std::set<std::string> sets;
    for (const ResultFile &file : result_files()) {
      std::string contents = contents_of(results + "/" + file.name);
      sets.insert(contents.empty() ? "missing" : contents == "old" ? "old" : "new");
    }
    EXPECT_EQ(sets.size(), 1u) << testing::PrintToString(sets);
    EXPECT_EQ(sets.count("missing"), 0u);
    for (const auto &item : fs::directory_iterator(results)) {
      std::string name = item.path().filename();
      EXPECT_TRUE(name == machine_state_file || name == ".lock" ||
                  std::any_of(result_files().begin(), result_files().end(),
                              [&](const ResultFile &file) { return name == file.name; }))
          << name;
    }
  }
}

// A journal of a replacement that the runner did not write (a link, a name outside the folder, a
// staging folder elsewhere) stops the run before it starts, in one line, and moves nothing.
TEST_F(Cli, AJournalTheRunnerDidNotWriteIsRefused) {
  const std::string results = folder_ + "/results", outside = folder_ + "/elsewhere";
  const std::string journal = results + "/.new-set";
  const std::string refused = "zelbench: output folder " + results + ": its journal .new-set ";
  struct Case {
    const char *name;
    std::string contents;  // of the journal; none plants a link to a file outside
    std::string err;
  };
  const Case cases[] = {
      {"a link", "",
       refused + "cannot be read (cannot read " + journal +
           ": a symbolic link); refusing to use the folder\n"},
      {"a name outside the folder", ".incoming-x\ngone\t../elsewhere/results.json\n",
       refused + "is damaged at line 2; refusing to use the folder\n"},
      {"a staging folder outside", "../elsewhere\nnew\tresults.json\n",
       refused + "is damaged at line 1; refusing to use the folder\n"},
      {"cut short", ".incoming-x\nnew\tresults.json",
       refused + "is cut short; refusing to use the folder\n"},
      {"a staging folder that is a link", ".incoming-x\nnew\tresults.json\n",
       "zelbench: output folder " + results +
           ": cannot complete the replacement of its result set an earlier run left unfinished "
           "(.incoming-x: Not a directory)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(results);
    fs::remove_all(outside);
    fs::create_directories(results);
    fs::create_directories(outside);
    std::ofstream(outside + "/results.json") << "elsewhere";
    std::ofstream(results + "/results.json") << "old";
    fs::create_directory_symlink(outside, results + "/.incoming-x");
    if (c.contents.empty()) {
      fs::create_symlink(outside + "/results.json", journal);
    } else {
      std::ofstream(journal) << c.contents;
    }
    test::ChildResult result = zelbench({"--filter", "fibonacci", "--output", results});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(contents_of(outside + "/results.json"), "elsewhere");
    EXPECT_EQ(contents_of(results + "/results.json"), "old");
    EXPECT_FALSE(fs::exists(results + "/.lock"));
  }
}

// A history another run is adding to is waited for: each run adds its entry and draws the page
// in turn, so the last page drawn has every entry. Once it holds the history, a run removes what
// killed runs left half-written there.
TEST_F(Cli, AHistoryHeldByAnotherRunIsWaitedForThenTidied) {
  const std::string history = folder_ + "/history";
  fs::create_directories(history + "/.incoming-Ab3dE9");
  std::ofstream(history + "/.incoming-Ab3dE9/runs.csv") << "half";
  std::ofstream(history + "/index.html.tmp-0123abcd") << "half";
  int held = open((history + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  pid_t runner = start_zelbench({"--output", folder_ + "/results", "--history", history}, "ok");
  EXPECT_TRUE(eventually([&] { return file("out").find("Results in") != std::string::npos; }))
      << file("err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waitpid(runner, nullptr, WNOHANG), 0);
  EXPECT_FALSE(fs::exists(history + "/index.html"));
  close(held);
  EXPECT_EQ(exit_status_of(runner), 0) << file("err");
  std::vector<std::string> names;
  for (const auto &item : fs::directory_iterator(history)) {
    names.push_back(item.path().filename());
    if (item.is_directory()) names.back() = "entry";
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".lock", "entry", "index.html"}));
}

// A report lost on the way to stdout, or a baseline the file system will not give, is an
// output or input problem: exit 2, never the 0 of success nor the 1 of a failed program.
// Each timed run adds its own fast level to machine-state.tsv; a damaged file, or a link at its
// name, stops the run before it starts, in one line, and nothing is written.
TEST_F(Cli, MachineStateFileGainsARowPerRunAndADamagedOneStopsTheRun) {
  const std::string results = folder_ + "/results", outside = folder_ + "/precious";
  const std::string state = results + "/" + machine_state_file;
  struct Case {
    const char *name;
    std::function<void()> plant;  // done to the folder left by the case before
    size_t rows;                  // after the run, for a run that goes ahead
    std::string problem;
  };
  const Case cases[] = {
      {"a new machine", [] {}, 1, ""},
      {"a second run", [] {}, 2, ""},
      {"a damaged row",
       [&] { std::ofstream(state) << "date\tmachine\tfast_level_s\n2026\ta\tslow\n"; }, 0,
       state + ":2: 'slow' is not a level in seconds"},
      {"a link",
       [&] {
         fs::remove(state);
         fs::create_symlink(outside, state);
       },
       0, "cannot read " + state + ": a symbolic link"},
  };
  std::ofstream(outside) << "precious";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    fs::remove(results + "/results.json");
    test::ChildResult result = zelbench({"--filter", "fibonacci", "--output", results});
    if (!c.problem.empty()) {
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_EQ(result.err, "zelbench: " + c.problem + "\n");
      EXPECT_FALSE(fs::exists(results + "/results.json"));
      continue;
    }
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<MachineStateRow> rows = read_machine_state(state);
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.back().machine, rows.front().machine);
    // The row's machine is the identity the results name (the CPU model is plain text here)
    // and the probe's design after it, since levels compare only within one design.
    const std::string design_after = std::string(" · ") + state_probe_design;
    const std::string &machine = rows.back().machine;
    ASSERT_GT(machine.size(), design_after.size());
    EXPECT_EQ(machine.substr(machine.size() - design_after.size()), design_after);
    EXPECT_NE(contents_of(results + "/results.json")
                  .find("{\"identity\": \"" +
                        machine.substr(0, machine.size() - design_after.size()) + "\""),
              std::string::npos)
        << machine;
    EXPECT_GT(rows.back().level_s, 0);
  }
  EXPECT_EQ(contents_of(outside), "precious");
}

TEST_F(Cli, ReportAndBaselineProblemsAreExitTwo) {
  const std::string results = folder_ + "/results";
  fs::create_symlink(folder_ + "/loop", folder_ + "/loop");
  ASSERT_EQ(mkfifo((folder_ + "/fifo.csv").c_str(), 0644), 0);
  struct Case {
    const char *name;
    std::string shell;
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {"stdout on a full device",
       "exec >/dev/full;",
       {},
       "cannot write the report to standard output\n"},
      {"stdout closed", "exec >&-;", {}, "cannot write the report to standard output\n"},
      {"--list on a full device", "exec >/dev/full;", {"--list"}, "cannot write the report"},
      {"baseline in a link loop",
       "",
       {"--compare", folder_ + "/loop"},
       "baseline: cannot read " + folder_ + "/loop: Too many levels of symbolic links"},
      {"baseline a FIFO",
       "",
       {"--compare", folder_ + "/fifo.csv"},
       "baseline: cannot read " + folder_ + "/fifo.csv: not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(results);
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     c.shell + " exec \"$@\"",
                                     "sh",
                                     ZELBENCH,
                                     "--manifest",
                                     folder_ + "/programs.tsv",
                                     "--bin",
                                     folder_ + "/bin",
                                     "--rounds",
                                     "1",
                                     "--warmup",
                                     "0",
                                     "--budget",
                                     "0",
                                     "--filter",
                                     "fibonacci",
                                     "--output",
                                     results};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::ChildResult result = test::run_child({.argv = argv});
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_NE(result.err.find("zelbench: " + c.problem), std::string::npos) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
    // A report that was lost leaves the result files written all the same, and nothing else.
    bool measured = c.problem.rfind("cannot write the report to standard output", 0) == 0;
    EXPECT_EQ(fs::is_regular_file(results + "/runs.csv"), measured);
    EXPECT_FALSE(fs::exists(results + "/.lock"));
  }
}

// A reader that went away before the report is a failed write of it, not a signal that ends the
// runner before its result files are written.
TEST_F(Cli, AReportPipedToAReaderThatLeftIsExitTwoAndTheFilesAreWritten) {
  const std::string results = folder_ + "/results";
  test::ChildResult result = test::run_child(
      {.argv = {"/bin/bash", "-c", "set -o pipefail; \"$@\" | true", "bash", ZELBENCH, "--manifest",
                folder_ + "/programs.tsv", "--bin", folder_ + "/bin", "--rounds", "1", "--warmup",
                "0", "--budget", "0", "--filter", "fibonacci", "--output", results}});
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_NE(result.err.find("zelbench: cannot write the report to standard output\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::is_regular_file(results + "/runs.csv"));
}

TEST_F(Cli, AFolderThatVanishesMidRunIsAnOutputProblem) {
  const std::string results = folder_ + "/results", history = folder_ + "/history";
  struct Case {
    const char *name;
    std::string removed;
    std::string problem;  // the start of stderr's last line
    std::string written;  // what the other folder gains all the same
  };
  const Case cases[] = {
      {"output folder", results, "zelbench: cannot write the results to " + results + " (",
       history + "/index.html"},
      {"history folder", history, "zelbench: history: " + history + " is not writable (",
       results + "/results.json"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(results);
    fs::remove_all(history);
    pid_t runner = start_zelbench({"--output", results, "--history", history});
    ASSERT_TRUE(eventually([&] { return program_of(runner) != 0; }));
    fs::remove_all(c.removed);
    EXPECT_EQ(exit_status_of(runner), 2);
    std::string err = file("err");
    // After the progress line, one line names the problem.
    std::string last = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(last.rfind(c.problem, 0), 0u) << err;
    // The report came first, and reached the terminal all the same.
    EXPECT_NE(file("out").find("fibonacci-collected"), std::string::npos) << file("out");
    EXPECT_TRUE(fs::is_regular_file(c.written));
  }
}

// Odd items in a history folder, each skipped and named on stderr while the page is drawn from
// the rest: none may block the run, feed it without end or end it.
TEST_F(Cli, OddItemsInAHistoryAreSkippedAndNamed) {
  const std::string history = folder_ + "/history";
  auto run = [&] {
    return zelbench({"--filter", "fibonacci", "--rounds", "4", "--output", folder_ + "/results",
                     "--history", history});
  };
  ASSERT_EQ(run().exit_status, 0);
  fs::path entry;
  for (const auto &item : fs::directory_iterator(history)) {
    if (item.is_directory()) entry = item.path();
  }
  // A copy of the good entry with one of its files replaced.
  auto copy_with = [&](const std::string &name, const std::string &file,
                       const std::function<void(const std::string &)> &replace) {
    fs::copy(entry, history + "/" + name);
    fs::remove(history + "/" + name + "/" + file);
    replace(history + "/" + name + "/" + file);
  };
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string problem;
  };
  const Case cases[] = {
      {"fifo", [&] { mkfifo((history + "/fifo").c_str(), 0644); }, "not a folder"},
      {"loop", [&] { fs::create_symlink(history + "/loop", history + "/loop"); },
       "a symbolic link, not a folder of its own"},
      {"linked", [&] { fs::create_directory_symlink(entry, history + "/linked"); },
       "a symbolic link, not a folder of its own"},
      {"piped",
       [&] {
         copy_with("piped", "runs.csv",
                   [](const std::string &path) { mkfifo(path.c_str(), 0644); });
       },
       "cannot read " + history + "/piped/runs.csv: not a regular file"},
      {"endless",
       [&] {
         copy_with("endless", "entry.tsv",
                   [](const std::string &path) { fs::create_symlink("/dev/zero", path); });
       },
       "cannot read " + history + "/endless/entry.tsv: a symbolic link"},
      {"huge",
       [&] {
         copy_with("huge", "runs.csv", [](const std::string &path) {
           std::ofstream(path).close();
           fs::resize_file(path, size_t{300} << 20);
         });
       },
       "cannot read " + history + "/huge/runs.csv: larger than 256 MiB"},
  };
  for (const Case &c : cases) c.plant();
  test::ChildResult result = run();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Results in"), std::string::npos) << result.out;
  for (const Case &c : cases) {
    EXPECT_NE(result.err.find("zelbench: history: skipped the damaged entry " + c.name + ": " +
                              c.problem + "\n"),
              std::string::npos)
        << c.name << "\n"
        << result.err;
  }
  EXPECT_TRUE(fs::is_regular_file(history + "/index.html"));
}

// Rounds given with --rounds outweigh the budget; the default minimum gives way to it.
TEST_F(Cli, HelpSaysWhichMinimumRoundsOutweighTheBudget) {
  test::ChildResult result = zelbench({"--help"});
  EXPECT_EQ(result.exit_status, 0);
  for (const char *words : {"at least N rounds of every program, whatever the budget",
                            "50% of the budget", "the fewest that make an estimate"}) {
    EXPECT_NE(result.out.find(words), std::string::npos) << words << "\n" << result.out;
  }
}

// results.json's settings give the minimum rounds asked and, beside it, the one the run kept: the
// default minimum shrinks to what fits half the budget, never below the fewest that make an
// estimate, while --rounds always runs.
TEST_F(Cli, ResultsGiveTheMinimumRoundsAskedAndTheOneTheRunKept) {
  struct Case {
    std::vector<std::string> rounds;  // the option, if any
    std::string minimum;              // the settings' min_rounds and min_rounds_used
    std::string ran;                  // the rounds run
  };
  const Case cases[] = {
      {{}, "\"min_rounds\": 10, \"min_rounds_used\": 6,", "\n  \"rounds\": 6,"},
      {{"--rounds", "8"}, "\"min_rounds\": 8, \"min_rounds_used\": 8,", "\n  \"rounds\": 8,"},
      {{"--rounds", "2"}, "\"min_rounds\": 2, \"min_rounds_used\": 2,", "\n  \"rounds\": 2,"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rounds));
    std::vector<std::string> args{ZELBENCH,    "--manifest",        folder_ + "/programs.tsv",
                                  "--bin",     folder_ + "/bin",    "--filter",
                                  "fibonacci", "--budget",          "0",
                                  "--output",  folder_ + "/results"};
    args.insert(args.end(), c.rounds.begin(), c.rounds.end());
    test::ChildResult result = test::run_child({.argv = args});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string json = file("results/results.json");
    EXPECT_NE(json.find(c.minimum), std::string::npos) << json.substr(0, 2000);
    EXPECT_NE(json.find(c.ran), std::string::npos) << json.substr(0, 2000);
  }
}

// The help is read in a terminal: no line runs past 100 columns.
TEST_F(Cli, HelpLinesFitAHundredColumns) {
  test::ChildResult result = zelbench({"--help"});
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 100u) << line;
  }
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

// Each program's instruction count from a runs.csv, as "program count", sorted.
std::vector<std::string> counts_in(const std::string &runs_csv) {
  std::ifstream in(runs_csv);
  std::vector<std::string> counts;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields = text::split(line, ',');
    counts.push_back(fields.at(0) + " " + fields.at(11));
  }
  std::sort(counts.begin(), counts.end());
  return counts;
}

// A mode cost on a program whose parts are known: the checked build does what the unchecked one
// does plus a bounds check per read, and every report names the checks as where the cost lies.
TEST_F(Cli, CountedRunsSayWhereAModeCostLies) {
  for (auto [name, fake] : {std::pair{"loop-folded", "parts_checked_1"},
                            {"loop-unchecked", "parts_checked_0"},
                            {"loop-reference", "ok"}}) {
    fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/" + fake, folder_ + "/bin/" + name);
  }
  std::ofstream(folder_ + "/programs.tsv") << "loop-folded\tloop\tfolded\t42\n"
                                              "loop-unchecked\tloop\tunchecked\t42\n"
                                              "loop-reference\tloop\treference\t42\n";
  test::ChildResult result = zelbench({"--metric", "instructions", "--output", folder_ + "/out"});
  ASSERT_EQ(result.exit_status, 0) << result.err << result.out;
  // 100,000 checked reads, each at least a comparison and a branch.
  const std::regex cost(
      "bounds checks on loop \\(loop-folded / loop-unchecked\\): \\+([0-9,]+) instructions, "
      "([0-9]+)% in bounds checks \\(\\+([0-9,]+)\\)");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(result.out, found, cost)) << result.out;
  auto number = [](std::string text) {
    std::erase(text, ',');
    return std::stoull(text);
  };
  EXPECT_GE(number(found[3]), 200000u);
  EXPECT_GE(std::stoi(found[2]), 90);
  EXPECT_NE(contents_of(folder_ + "/out/results.md").find(found[0].str()), std::string::npos);
  const std::string json = contents_of(folder_ + "/out/results.json");
  EXPECT_NE(json.find("\"difference_mostly_in\": [\"bounds checks\"]"), std::string::npos);
  EXPECT_NE(json.find("\"bounds checks\": 0"), std::string::npos);  // loop-unchecked has none
  EXPECT_NE(json.find("\"valgrind\": \"/"), std::string::npos);     // the one that counted
  const std::string page = contents_of(folder_ + "/out/results.html");
  EXPECT_NE(page.find("Where the instructions go"), std::string::npos);
  EXPECT_NE(page.find("<title>bounds checks: "), std::string::npos);

  // Compared with that run, the checked build turned unchecked loses its bounds checks.
  fs::remove(folder_ + "/bin/loop-folded");
  fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/parts_checked_0", folder_ + "/bin/loop-folded");
  test::ChildResult compared = zelbench(
      {"--metric", "instructions", "--output", folder_ + "/again", "--compare", folder_ + "/out"});
  ASSERT_EQ(compared.exit_status, 0) << compared.err << compared.out;
  const std::regex changed("loop-folded .*bounds checks -" + found[3].str());
  EXPECT_TRUE(std::regex_search(compared.out, changed)) << compared.out;
  EXPECT_NE(contents_of(folder_ + "/again/results.json").find("\"bounds checks\": -"),
            std::string::npos);
}

// Two folders of counted programs, the other's at a path of another length and copied, as a
// second build tree's are: loop-folded is checked here and unchecked there, the other programs
// are the same on both sides. Each program's difference is exact and lies in its parts, the same
// programs show none, and the gate fails a count that grew beyond its percentage and a program
// missing on a side.
TEST_F(Cli, CountedAgainstGivesTheExactDifferenceAndWhereItLies) {
  const std::string other = folder_ + "/second-tree/bin";
  fs::create_directories(other);
  for (auto [name, here, there] : {std::tuple{"loop-folded", "parts_checked_1", "parts_checked_0"},
                                   {"loop-unchecked", "parts_checked_0", "parts_checked_0"},
                                   {"loop-reference", "ok", "ok"}}) {
    fs::create_symlink(std::string(ZEL_FAKE_DIR) + "/" + here, folder_ + "/bin/" + name);
    fs::copy_file(std::string(ZEL_FAKE_DIR) + "/" + there, other + "/" + name);
  }
  std::ofstream(folder_ + "/programs.tsv") << "loop-folded\tloop\tfolded\t42\n"
                                              "loop-unchecked\tloop\tunchecked\t42\n"
                                              "loop-reference\tloop\treference\t42\n";
  auto against = [&](const std::string &percent) {
    return zelbench({"--metric", "instructions", "--against", other, "--output", folder_ + "/out",
                     "--fail-on-regression", percent});
  };
  test::ChildResult result = against("0");
  EXPECT_EQ(result.exit_status, 1) << result.err << result.out;
  std::vector<std::string> gate;
  for (const std::string &line : text::split(result.err, '\n')) {
    if (line.rfind("zelbench: ", 0) == 0) gate.push_back(line.substr(0, line.find(',')));
  }
  EXPECT_EQ(gate, std::vector<std::string>{"zelbench: loop-folded: more instructions than the "
                                           "other build beyond the allowed percentage"})
      << result.err;
  // 100,000 checked reads, each at least a comparison and a branch: the difference lies there.
  const std::regex lies(
      "loop-folded: \\+[0-9,]+ instructions, ([0-9]+)% in bounds checks \\(\\+([0-9,]+)\\)\n");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(result.out, found, lies)) << result.out;
  std::string added = found[2].str();
  std::erase(added, ',');
  EXPECT_GE(std::stoull(added), 200000u);
  EXPECT_GE(std::stoi(found[1]), 90);
  for (const char *same : {"loop-unchecked", "loop-reference"}) {
    const std::regex unchanged(std::string(same) + " +([0-9,]+) +\\1 +0 +1\\.00000× +same");
    EXPECT_TRUE(std::regex_search(result.out, unchanged)) << same << "\n" << result.out;
  }
  std::map<Side, int> sides;
  for (const RunRecord &run : read_runs_csv(folder_ + "/out/runs.csv")) sides[run.side]++;
  EXPECT_EQ(sides, (std::map<Side, int>{{Side::current, 3}, {Side::against, 3}}));
  EXPECT_NE(contents_of(folder_ + "/out/results.json")
                .find("\"difference_mostly_in\": [\"bounds checks\"]"),
            std::string::npos);

  EXPECT_EQ(against("1000").exit_status, 0);
  fs::remove(other + "/loop-reference");
  result = against("1000");
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_NE(result.err.find("zelbench: loop-reference: missing on a side, not built (against)\n"),
            std::string::npos)
      << result.err;
}

// Attribution is an extra: without a part table, or with one of no row, a counted run counts and
// every instruction is in one part; a table that is there but damaged is bad input.
// A counted run makes its scratch folder in TMPDIR, named in full whatever TMPDIR says, and
// leaves nothing there; a TMPDIR where none can be made stops it in one line before any run.
TEST_F(Cli, CountedRunsMakeTheirScratchInTmpdirOrStopInOneLine) {
  std::ofstream(folder_ + "/a-file") << "x";
  fs::create_directory(folder_ + "/tmp");
  struct Case {
    std::string tmpdir;
    int exit_status;
    std::string problem;  // the start of stderr's one line after the folder
  };
  const Case cases[] = {
      {"tmp", 0, ""},  // relative to the runner's folder, which is not valgrind's
      {folder_ + "/a-file", 2, folder_ + "/a-file (TMPDIR): Not a directory"},
      {folder_ + "/nowhere", 2, folder_ + "/nowhere (TMPDIR): No such file or directory"},
      {"/proc", 2, "/proc (TMPDIR): "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tmpdir);
    fs::remove_all(folder_ + "/out");
    test::ChildResult result = test::run_child(
        {.argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder_, ZELBENCH, "--manifest",
                  folder_ + "/programs.tsv", "--bin", folder_ + "/bin", "--filter", "fibonacci",
                  "--metric", "instructions", "--output", folder_ + "/out"},
         .extra_env = {"TMPDIR=" + c.tmpdir}});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err << result.out;
    EXPECT_TRUE(fs::is_empty(folder_ + "/tmp"));
    if (c.exit_status == 0) continue;
    const std::string said =
        "zelbench: --metric instructions: cannot make the counting scratch folder in " + c.problem;
    EXPECT_EQ(result.err.rfind(said, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(folder_ + "/out"));
  }
}

TEST_F(Cli, CountedRunsNeedNoPartTable) {
  struct Case {
    const char *name;
    std::optional<std::string> table;  // none: no parts.tsv
    int exit_status;
    std::string shown;  // in stdout, or in stderr for bad input
  };
  const Case cases[] = {
      {"no table", std::nullopt, 0, "fibonacci-collected"},
      {"a header alone", "part\tsource\tlines\n", 0, "fibonacci-collected"},
      {"damaged", "part\tsource\n", 2, "parts.tsv:1: expected the header line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder_ + "/parts.tsv");
    if (c.table) std::ofstream(folder_ + "/parts.tsv") << *c.table;
    test::ChildResult result =
        zelbench({"--metric", "instructions", "--filter", "fibonacci", "--output",
                  folder_ + "/out-" + std::to_string(&c - cases)});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.err;
    EXPECT_NE((c.exit_status == 0 ? result.out : result.err).find(c.shown), std::string::npos)
        << result.out << result.err;
  }
}

TEST_F(Cli, CountedRunsRepeatExactlyAndTheGateWorksOnCounts) {
  const std::vector<std::string> counted = {"--metric", "instructions", "--filter", "fibonacci"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), counted.begin(), counted.end());
    return zelbench(extra);
  };
  const std::string history = folder_ + "/history";
  test::ChildResult first =
      with({"--output", folder_ + "/first", "--seed", "1", "--history", history});
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_NE(first.out.find("1.000× same"), std::string::npos) << first.out;
  test::ChildResult second =
      with({"--output", folder_ + "/second", "--seed", "2", "--compare", folder_ + "/first",
            "--fail-on-regression", "0", "--history", history});
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_NE(second.out.find("no change"), std::string::npos) << second.out;
  EXPECT_EQ(counts_in(folder_ + "/first/runs.csv"), counts_in(folder_ + "/second/runs.csv"));
  EXPECT_FALSE(fs::exists(folder_ + "/first/hyperfine.json"));

  // The history reads both entries back as counts: exact ratios, no step between equal counts.
  std::vector<std::string> warnings;
  std::vector<HistoryEntry> entries =
      read_history(history, read_mode_table(folder_ + "/modes.tsv"), warnings);
  ASSERT_EQ(entries.size(), 2u);
  for (const HistoryEntry &entry : entries) {
    EXPECT_EQ(entry.analysis.metric, Metric::instructions) << entry.name;
    ASSERT_FALSE(entry.analysis.ratios.empty()) << entry.name;
    for (const RatioSummary &ratio : entry.analysis.ratios) {
      EXPECT_TRUE(ratio.exact) << ratio_key(entry.analysis.metric, ratio);
      EXPECT_NEAR(ratio.interval.estimate, 1, 0.001) << ratio_key(entry.analysis.metric, ratio);
    }
  }
  EXPECT_TRUE(flagged_steps(entries).empty());

  // One instruction fewer in the baseline is a regression past 0% and within 1%.
  std::ifstream in(folder_ + "/first/runs.csv");
  std::string header, row, rest;
  std::getline(in, header);
  std::getline(in, row);
  rest.assign(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> fields = text::split(row, ',');
  ASSERT_FALSE(fields.at(12).empty()) << row;
  fields[12] = std::to_string(std::stoull(fields[12]) - 1);
  std::string doctored = header + "\n";
  for (size_t i = 0; i < fields.size(); i++) doctored += (i ? "," : "") + fields[i];
  doctored += "\n" + rest;
  std::ofstream(folder_ + "/doctored.csv") << doctored;
  EXPECT_EQ(with({"--output", folder_ + "/third", "--compare", folder_ + "/doctored.csv",
                  "--fail-on-regression", "0"})
                .exit_status,
            1);
  EXPECT_EQ(with({"--output", folder_ + "/third", "--compare", folder_ + "/doctored.csv",
                  "--fail-on-regression", "1"})
                .exit_status,
            0);

  // Counts and times are not compared with one another.
  test::ChildResult mixed = zelbench(
      {"--filter", "fibonacci", "--output", folder_ + "/timed", "--compare", folder_ + "/first"});
  EXPECT_EQ(mixed.exit_status, 2);
  EXPECT_NE(mixed.err.find("measured instructions, this run measures time"), std::string::npos)
      << mixed.err;
}

// A counted run's page and the history of counted runs show counts and their exact ratios, never
// durations.
TEST_F(Cli, CountedRunsShowCountsAndExactRatiosOnBothPages) {
  const std::string history = folder_ + "/history";
  for (const char *output : {"/first", "/second"}) {
    test::ChildResult result = zelbench({"--metric", "instructions", "--filter", "fibonacci",
                                         "--output", folder_ + output, "--history", history});
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }
  std::string page = file("second/results.html");
  for (const char *shown : {"Instructions per build", "1.000× same", "instruction count ratios"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
  for (const char *absent :
       {"Time against", "Median time", " ms  1.000×", "Every run", "state probe"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  render(folder_ + "/second/results.html", folder_ + "/results.dom");
  test::ChildResult results =
      check_page({"results", folder_ + "/second/results.html", folder_ + "/results.dom",
                  folder_ + "/second/results.json"});
  EXPECT_EQ(results.exit_status, 0) << results.err;

  std::string index = contents_of(history + "/index.html");
  for (const char *shown : {"Instruction count against the reference", "<td>instructions</td>",
                            "1.000× same</title>"}) {
    EXPECT_NE(index.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(index.find("Time against"), std::string::npos);
  EXPECT_NE(index.find("<h2>Flagged steps</h2>\n<p>None.</p>"), std::string::npos);
  render(history + "/index.html", folder_ + "/index.dom");
  test::ChildResult two =
      check_page({"history", history + "/index.html", folder_ + "/index.dom", history, "2", "1"});
  EXPECT_EQ(two.exit_status, 0) << two.err;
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

// Two runs on this machine, an entry copied in from a second machine and a damaged one: the
// history page draws three entries as two lines (none for a machine whose every ratio was
// state-limited, as a busy machine can make them), and both pages render with nothing fetched.
TEST_F(Cli, HistoryKeepsEveryRunAndBothPagesRender) {
  const std::string history = folder_ + "/history";
  for (const char *output : {"/first", "/second"}) {
    test::ChildResult result = zelbench({"--filter", "fibonacci", "--rounds", "12", "--output",
                                         folder_ + output, "--history", history});
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }
  std::vector<std::string> entries;
  for (const auto &entry : fs::directory_iterator(history)) {
    if (entry.is_directory()) entries.push_back(entry.path().filename());
  }
  ASSERT_EQ(entries.size(), 2u);
  std::sort(entries.begin(), entries.end());
  render(history + "/index.html", folder_ + "/index.dom");
  test::ChildResult two =
      check_page({"history", history + "/index.html", folder_ + "/index.dom", history, "2", "1"});
  EXPECT_EQ(two.exit_status, 0) << two.err;

  fs::copy(history + "/" + entries[0], history + "/copied-in");
  // An entry without a machine line, of another host: a machine of its own.
  std::string copied = contents_of(history + "/copied-in/entry.tsv");
  size_t host = copied.find("host\t");
  copied.replace(host, copied.find('\n', host) - host, "host\tsecond-machine");
  size_t machine = copied.find("machine\t");
  copied.erase(machine, copied.find('\n', machine) + 1 - machine);
  std::ofstream(history + "/copied-in/entry.tsv") << copied;
  fs::copy(history + "/" + entries[0], history + "/damaged");
  std::ofstream(history + "/damaged/runs.csv") << "not,a,runs,file\n";

  test::ChildResult third = zelbench({"--filter", "fibonacci", "--rounds", "8", "--output",
                                      folder_ + "/third", "--history", history});
  ASSERT_EQ(third.exit_status, 0) << third.err;
  EXPECT_NE(third.err.find("zelbench: history: skipped the damaged entry damaged: "),
            std::string::npos)
      << third.err;
  EXPECT_EQ(contents_of(history + "/" + entries[0] + "/runs.csv"),
            contents_of(folder_ + "/first/runs.csv"));
  render(history + "/index.html", folder_ + "/index.dom");
  test::ChildResult four =
      check_page({"history", history + "/index.html", folder_ + "/index.dom", history, "4", "2"});
  EXPECT_EQ(four.exit_status, 0) << four.err;

  render(folder_ + "/third/results.html", folder_ + "/results.dom");
  test::ChildResult results =
      check_page({"results", folder_ + "/third/results.html", folder_ + "/results.dom",
                  folder_ + "/third/results.json"});
  EXPECT_EQ(results.exit_status, 0) << results.err;
}

}  // namespace
}  // namespace zel
