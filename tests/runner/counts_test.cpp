// Counting a program's work: its instructions under cachegrind, and the processor's counters
// beside timed runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "analysis.h"
#include "cachegrind.h"
#include "hardware_counters.h"
#include "part_table.h"
#include "report.h"
#include "runs_file.h"
#include "support/programs.h"
#include "support/scratch_folder.h"

namespace zel {
namespace {

using test::scratch_folder;

SelectedProgram fake_program(const std::string &name, const std::string &fake,
                             const std::string &mode) {
  return SelectedProgram{Program{name, "fibonacci", mode, "42"},
                         std::string(ZEL_FAKE_DIR) + "/" + fake, true};
}

PartTable suite_parts() {
  return read_part_table(part_table_beside(ZEL_MANIFEST));
}

// Throws rather than skips, so a machine without valgrind fails these tests instead of passing
// them unseen.
Valgrind valgrind() {
  std::optional<Valgrind> found = find_valgrind();
  if (!found) throw std::runtime_error("no valgrind in PATH");
  return *found;
}

TEST(Cachegrind, CountsRepeatExactlyAndOnlyCorrectRunsHaveThem) {
  CachegrindExecutor executor(120, valgrind(), suite_parts());
  SelectedProgram ok = fake_program("fibonacci-reference", "ok", "reference");
  Measurement first = executor.run(ok), second = executor.run(ok);
  ASSERT_EQ(first.outcome, Outcome::ok) << first.err;
  ASSERT_TRUE(first.instructions.has_value());
  EXPECT_GT(*first.instructions, 10000u);
  EXPECT_EQ(first.instructions, second.instructions);
  std::uint64_t sum = 0;
  for (const PartCount &part : first.parts) sum += part.instructions;
  EXPECT_EQ(sum, *first.instructions);
  EXPECT_EQ(first.parts, second.parts);
  EXPECT_EQ(first.parts.size(), suite_parts().parts.size());
  // A path relative to the runner's folder names the same program, although runs start in /.
  SelectedProgram relative = ok;
  relative.executable = std::filesystem::relative(ok.executable).string();
  EXPECT_EQ(executor.run(relative).instructions, first.instructions);
  EXPECT_EQ(first.err, "");  // valgrind's own messages stay in its log
  EXPECT_EQ(first.peak_kib, std::nullopt);  // valgrind's own peak says nothing of the program

  struct Case {
    const char *fake;
    Outcome outcome;
  };
  for (Case c : {Case{"wrong_line", Outcome::wrong_output}, Case{"exit_3", Outcome::exit_status},
                 Case{"segfault", Outcome::signal}}) {
    SCOPED_TRACE(c.fake);
    Measurement failed = executor.run(fake_program("fibonacci-collected", c.fake, "collected"));
    EXPECT_EQ(failed.outcome, c.outcome) << outcome_name(failed.outcome);
    EXPECT_FALSE(failed.instructions.has_value());
    EXPECT_NE(failed.err.find("[valgrind's log]"), std::string::npos) << failed.err;
  }
}

// The path an executable is started by moves its count by some instructions, so a program is
// counted from a copy at one place: the same file counts the same from folders of any length,
// as two build trees' programs must to be compared.
TEST(Cachegrind, ACountDoesNotDependOnWhereTheProgramLies) {
  const std::string folder = scratch_folder();
  const SelectedProgram original = fake_program("fibonacci-reference", "ok", "reference");
  std::optional<std::uint64_t> counted;
  for (const std::string &tree : {std::string("t"), std::string(120, 'x')}) {
    SCOPED_TRACE(tree.size());
    SelectedProgram copy = original;
    copy.executable = folder + "/" + tree + "/bin/fibonacci-reference";
    std::filesystem::create_directories(folder + "/" + tree + "/bin");
    std::filesystem::copy_file(original.executable, copy.executable);
    CachegrindExecutor executor(120, valgrind(), suite_parts());
    Measurement from_copy = executor.run(copy);
    ASSERT_EQ(from_copy.outcome, Outcome::ok) << from_copy.err;
    EXPECT_EQ(from_copy.instructions, executor.run(original).instructions);
    if (counted) {
      EXPECT_EQ(from_copy.instructions, counted);
    }
    counted = from_copy.instructions;
  }
}

TEST(Cachegrind, AProgramThatStartsAnotherProcessIsRefused) {
  // Both print the expected line: one from the parent after a forked child's work, one from the
  // shell it replaced itself with.
  CachegrindExecutor executor(120, valgrind(), suite_parts());
  for (const char *fake : {"work_in_child", "exec_shell"}) {
    SCOPED_TRACE(fake);
    Measurement m = executor.run(fake_program("fibonacci-collected", fake, "collected"));
    EXPECT_EQ(m.outcome, Outcome::other_processes) << outcome_name(m.outcome) << m.err;
    EXPECT_FALSE(m.instructions.has_value());
    EXPECT_NE(m.err.find("cannot be counted"), std::string::npos) << m.err;
  }
}

TEST(Cachegrind, TheValgrindFoundInPathIsTheOneThatRuns) {
  // A wrapper that notes each counted run before it hands over to the real valgrind, and a
  // valgrind that does not start.
  const Valgrind real = valgrind();
  const std::string folder = scratch_folder(), marker = folder + "/ran";
  for (auto [name, version] :
       {std::pair{"wrapper", "echo valgrind-wrapped"}, {"broken", "exit 1"}}) {
    std::filesystem::create_directories(folder + "/" + name);
    std::ofstream(folder + "/" + name + "/valgrind")
        << "#!/bin/sh\nif [ \"$1\" = --version ]; then " << version << "; exit 0; fi\n"
        << "echo counted >> " << marker << "\nexec " << real.path << " \"$@\"\n";
    std::filesystem::permissions(folder + "/" + name + "/valgrind",
                                 std::filesystem::perms::owner_all);
  }
  struct Case {
    std::string path, valgrind, version;
    bool wrapped;
  };
  const Case cases[] = {
      {folder + "/wrapper:/usr/bin", folder + "/wrapper/valgrind", "valgrind-wrapped", true},
      {folder + "/broken:" + real.path.substr(0, real.path.rfind('/')), real.path, real.version,
       false},
  };
  const std::string saved = std::getenv("PATH");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::filesystem::remove(marker);
    setenv("PATH", c.path.c_str(), 1);
    std::optional<Valgrind> found = find_valgrind();
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, c.valgrind);
    EXPECT_EQ(found->version, c.version);
    CachegrindExecutor executor(120, *found, suite_parts());
    Measurement m = executor.run(fake_program("fibonacci-reference", "ok", "reference"));
    EXPECT_EQ(m.outcome, Outcome::ok) << m.err;
    EXPECT_EQ(std::filesystem::exists(marker), c.wrapped);
  }
}

namespace fs = std::filesystem;

// The names another runner's count of the program, in a child process, makes in /tmp; nothing
// when that count fails.
std::optional<std::vector<std::string>> names_another_runner_makes(const SelectedProgram &program) {
  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, "/tmp", IN_CREATE) < 0) return std::nullopt;
  pid_t other = fork();
  if (other == 0) {
    Outcome outcome = CachegrindExecutor(120, valgrind(), suite_parts()).run(program).outcome;
    _exit(outcome == Outcome::ok ? 0 : 1);
  }
  int status = 0;
  if (waitpid(other, &status, 0) != other || status != 0) return std::nullopt;
  std::vector<std::string> made;
  alignas(inotify_event) char events[64 * 1024];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      made.push_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  return made;
}

// What /tmp holds besides /tmp/home, the folder of the scratch folders, and the entries standing
// there, which are not looked into; "" when nothing.
std::string left_in_tmp(const std::vector<std::string> &standing) {
  std::string left;
  for (auto entry = fs::recursive_directory_iterator("/tmp"); entry != fs::end(entry); ++entry) {
    std::string top = entry->path().lexically_relative("/tmp").begin()->string();
    if (std::find(standing.begin(), standing.end(), top) != standing.end()) {
      entry.disable_recursion_pending();
    } else if (entry->path() != "/tmp/home") {
      left += " " + entry->path().string();
    }
  }
  return left.empty() ? "" : "left in /tmp after a run:" + left;
}

// The entry of /tmp the build tree lies in, "" where it lies elsewhere: in a clone made by mktemp,
// as the test command's is, the runner's starter, the fakes and the part table lie under /tmp.
std::string build_tree_entry_in_tmp() {
  const fs::path relative = fs::weakly_canonical(ZEL_FAKE_DIR).lexically_relative("/tmp");
  if (relative.empty() || relative.begin()->string() == "..") return "";
  return relative.begin()->string();
}

// This process's own /tmp, an empty tmpfs in a mount namespace of its own, with the entry kept
// (none when "") bound back in so that it stays in sight; "" or what went wrong.
std::string private_tmp(const std::string &kept) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  const std::string kept_path = "/tmp/" + kept;
  int kept_fd = kept.empty() ? -1 : open(kept_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!kept.empty() && kept_fd < 0) return kept_path + ": " + std::strerror(errno);
  if (mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0) {
    return std::string("no private /tmp: ") + std::strerror(errno);
  }
  if (kept_fd < 0) return "";
  fs::create_directory(kept_path);
  const std::string held = "/proc/self/fd/" + std::to_string(kept_fd);
  const int bound = mount(held.c_str(), kept_path.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
  close(kept_fd);
  return bound == 0 ? "" : kept_path + " not bound back: " + std::strerror(errno);
}

// Valgrind names files in /tmp after its pid. In a process of its own with a private /tmp, another
// runner (a child process) counts, which must leave nothing there; the names its valgrind made in
// /tmp then stand there as the kind of entry given while this runner counts, as a killed runner's
// files or a concurrent runner's would. "" or what went wrong.
std::string count_beside_another_runners_files(fs::file_type kind) {
  const std::string build_tree = build_tree_entry_in_tmp();
  if (std::string problem = private_tmp(build_tree); !problem.empty()) return problem;
  std::vector<std::string> standing;
  if (!build_tree.empty()) standing.push_back(build_tree);
  fs::create_directory("/tmp/home");
  setenv("TMPDIR", "/tmp/home", 1);
  const SelectedProgram ok = fake_program("fibonacci-reference", "ok", "reference");
  std::optional<std::vector<std::string>> made = names_another_runner_makes(ok);
  if (!made) return "the other runner's count failed";
  if (std::string left = left_in_tmp(standing); !left.empty()) return left;
  for (const std::string &name : *made) {
    if (kind == fs::file_type::directory) {
      fs::create_directory("/tmp/" + name);
    } else {
      std::ofstream("/tmp/" + name) << "stale\n";
    }
  }
  {
    CachegrindExecutor executor(120, valgrind(), suite_parts());
    Measurement m = executor.run(ok);
    if (m.outcome != Outcome::ok) {
      return std::string("the run failed (") + outcome_name(m.outcome) + "): " + m.err;
    }
  }
  standing.insert(standing.end(), made->begin(), made->end());
  return left_in_tmp(standing);
}

TEST(Cachegrind, AnotherRunnersFilesInTmpFailNoRun) {
  if (!pid_namespaces_permitted()) {
    GTEST_SKIP() << "outside a PID namespace valgrind's pid differs between runs anyway";
  }
  struct Case {
    const char *entry;
    fs::file_type kind;
  };
  for (Case c : {Case{"a file", fs::file_type::regular},
                 Case{"a folder, which valgrind cannot remove", fs::file_type::directory}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EXIT(
        {
          std::string problem = count_beside_another_runners_files(c.kind);
          std::fputs(problem.c_str(), stderr);
          std::_Exit(problem.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(Cachegrind, SummaryLineGivesTheTotal) {
  struct Case {
    const char *contents;
    std::optional<std::uint64_t> total;
  };
  // A total is taken only from a single summary line that ends the file and holds one unsigned
  // number. It is not checked against the counts by line: the first case has one count of 4 and
  // still gives 390823586.
  const Case cases[] = {
      {"desc: I1 cache: 1\ncmd: ./x\nevents: Ir\nfl=a.c\nfn=main\n3 4\nsummary: 390823586\n",
       390823586},
      {"events: Ir\nfn=main\n3 4\n", std::nullopt},
      {"summary: 12 34\n", std::nullopt},
      {"summary: \n", std::nullopt},
      {"summary: -5\n", std::nullopt},
      // A summary a file name brought in, before cachegrind's own, or with lines after it.
      {"fl=a\nsummary: 1000\nfn=main\n3 4\nsummary: 107664\n", std::nullopt},
      {"fl=a.c\nfn=main\nsummary: 1000\n3 4\n", std::nullopt},
  };
  std::string folder = scratch_folder();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.contents);
    // Opening the file truncates it, so nothing of the previous case remains, and the temporary
    // stream closes before the reader opens it.
    std::ofstream(folder + "/out") << c.contents;
    EXPECT_EQ(read_cachegrind_summary(folder + "/out"), c.total);
  }
  // A file that cannot be opened gives no total, the same answer as a malformed one, and throws
  // nothing.
  EXPECT_EQ(read_cachegrind_summary(folder + "/missing"), std::nullopt);
}

TEST(Cachegrind, CountsByLineAreSummedPerPart) {
  std::string folder = scratch_folder();
  std::ofstream(folder + "/parts.tsv")
      << "part\tsource\tlines\nchecks\t*/rt.h\t3-4\nprogram\t*/p.cpp\t-\nlibrary\t-\t-\n";
  const PartTable table = read_part_table(folder + "/parts.tsv");
  struct Case {
    const char *name;
    std::string contents;
    // Empty when the file is refused as a whole; no case gives a partial split.
    std::optional<std::vector<PartCount>> parts;
  };
  const std::string head = "desc: I1 cache: 1\ncmd: ./p\nevents: Ir\n";
  const Case cases[] = {
      {"every kind of line",
       head + "fl=???\nfn=_start\n0 7\n12 1\nfl=/s/p.cpp\nfn=main\n2 10\n0 4\n"
              "fl=/s/rt.h\nfn=main\n3 100\n5 20\nfl=/s/p.cpp\nfn=f(int, int)\n9 1000\n"
              "fl=/usr/include/x.h\nfn=g\n1 3\nsummary: 1145\n",
       std::vector<PartCount>{{"checks", 100}, {"program", 1010}, {"library", 1}, {"other", 34}}},
      {"negative count", head + "fl=/s/p.cpp\nfn=f\n3 -4\nsummary: 0\n", std::nullopt},
      {"no count", head + "fl=/s/p.cpp\nfn=f\n3\nsummary: 0\n", std::nullopt},
      {"stray text", head + "fl=/s/p.cpp\nfn=f\n3 4x\nsummary: 4\n", std::nullopt},
      {"no summary last", head + "fl=/s/p.cpp\nfn=f\n3 4\n", std::nullopt},
      // Lines a file name with line breaks brought in: a count with no function before it, a
      // file with none after it, a summary before the end, counts that overflow to that summary.
      {"count after a file", head + "fl=/s/p.cpp\n3 4\nfn=f\n3 1\nsummary: 1\n", std::nullopt},
      {"file after a file", head + "fl=/s/p.cpp\nfl=/s/rt.h\nfn=f\n3 1\nsummary: 1\n",
       std::nullopt},
      {"summary inside", head + "fl=/s/p.cpp\nfn=f\nsummary: 1\nfn=g\n3 1\nsummary: 1\n",
       std::nullopt},
      {"overflow", head + "fl=/s/p.cpp\nfn=f\n2 107664\n3 18446744073709444952\nsummary: 1000\n",
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(folder + "/out") << c.contents;
    // In the overflow case 107664 + 18446744073709444952 is 2^64 + 1000, which wraps to exactly
    // the summary's 1000. Comparing the sum with the summary would not catch it, so the addition
    // itself has to be checked.
    EXPECT_EQ(read_cachegrind_parts(folder + "/out", table), c.parts);
  }
}

// An executor that answers from a script, as the programs would.
class Scripted : public Executor {
 public:
  Measurement run(const SelectedProgram &selected) override {
    Measurement m;
    m.wall_s = selected.program.mode == "reference" ? 0.5 : 0.6;
    m.user_s = m.wall_s;
    m.peak_kib = 4000;
    m.out = "42\n";
    return m;
  }
};

TEST(HardwareCounters, WithoutThemRunsAndReportsStayAsTheyWere) {
  std::vector<SelectedProgram> selection{fake_program("fibonacci-collected", "ok", "collected"),
                                         fake_program("fibonacci-reference", "ok", "reference")};
  Scripted plain;
  HardwareCountingExecutor without(plain, nullptr);
  ScheduleSettings settings{
      .warmup = 1, .min_rounds = 3, .budget_s = 0, .target_half_width = 0.01, .seed = 7};
  ScheduleResult direct = run_schedule(selection, plain, settings, {});
  ScheduleResult wrapped = run_schedule(selection, without, settings, {});
  ASSERT_EQ(direct.runs.size(), wrapped.runs.size());
  for (size_t i = 0; i < direct.runs.size(); i++) {
    EXPECT_EQ(wrapped.runs[i].program, direct.runs[i].program);
    EXPECT_EQ(wrapped.runs[i].measurement.wall_s, direct.runs[i].measurement.wall_s);
    EXPECT_FALSE(wrapped.runs[i].measurement.cycles.has_value());
    EXPECT_FALSE(wrapped.runs[i].measurement.retired_instructions.has_value());
  }

  Results results;
  results.selection = selection;
  results.runs = wrapped.runs;
  results.analysis = analyse(selection, results.runs, test::suite_modes(), Metric::time);
  std::string before = terminal_report(results, false);
  EXPECT_NE(before.find("hardware counters: not available"), std::string::npos) << before;
  EXPECT_EQ(before.find("IPC"), std::string::npos) << before;
  EXPECT_NE(runs_csv(selection, results.runs, {}).find(",4000,none,,,,,,,,,current\n"),
            std::string::npos);

  // Where the machine has counters, each timed run carries them and the programs table adds them.
  for (RunRecord &record : results.runs) {
    record.measurement.cycles = 2000000;
    record.measurement.retired_instructions = 3000000;
  }
  results.analysis = analyse(selection, results.runs, test::suite_modes(), Metric::time);
  std::string with = terminal_report(results, false);
  EXPECT_NE(with.find("IPC"), std::string::npos) << with;
  EXPECT_NE(with.find("2,000,000  3,000,000     1.50\n"), std::string::npos) << with;
}

}  // namespace
}  // namespace zel
