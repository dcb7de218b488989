#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "schedule.h"

namespace zel {
namespace {

std::string fake(const std::string &name) {
  return std::string(ZEL_FAKE_DIR) + "/" + name;
}

TEST(Run, ClassifiesEachWayAProgramCanFail) {
  struct Case {
    const char *program;
    Outcome outcome;
    int code;
    const char *out, *err;
  };
  const Case cases[] = {
      {"ok", Outcome::ok, 0, "42\n", ""},
      {"wrong_line", Outcome::wrong_output, 0, "41\n", ""},
      {"exit_3", Outcome::exit_status, 3, "42\n", ""},
      {"segfault", Outcome::signal, SIGSEGV, "", ""},
      {"abort", Outcome::signal, SIGABRT, "", ""},
      {"stderr_line", Outcome::stderr_output, 0, "42\n", "warning: something\n"},
      {"not-there", Outcome::spawn_failed, ENOENT, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    Measurement m = run_program(fake(c.program), "42", 10);
    EXPECT_EQ(m.outcome, c.outcome) << outcome_name(m.outcome);
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.out, c.out);
    EXPECT_EQ(m.err, c.err);
  }
}

bool gone_or_zombie(const std::string &pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string ignored, name, state;
  return !(stat >> ignored >> name >> state) || state == "Z";
}

// The test process's children that still exist, zombies included.
std::vector<pid_t> children() {
  std::ifstream list("/proc/thread-self/children");
  std::vector<pid_t> pids;
  for (pid_t pid; list >> pid;) pids.push_back(pid);
  return pids;
}

TEST(Run, WhatTheProgramLeavesRunningIsKilledAndTheRunEndsAtItsExit) {
  // Each fake prints the pid of a child that sleeps on after the fake exits.
  for (const char *program :
       {"leave_in_group", "leave_own_group", "leave_detached", "leave_grandchild"}) {
    SCOPED_TRACE(program);
    Measurement m = run_program(fake(program), "42", 20);
    EXPECT_EQ(m.outcome, Outcome::left_processes) << outcome_name(m.outcome);
    EXPECT_LT(m.wall_s, 10);  // the fake's own time, not the child's 30 s or the timeout
    std::string child = m.out.substr(0, m.out.find('\n'));
    ASSERT_FALSE(child.empty());
    EXPECT_FALSE(std::filesystem::exists("/proc/" + child)) << "pid " << child;
    EXPECT_EQ(children(), std::vector<pid_t>{});
  }
}

// Processes whose executable is the fake of that name, zombies aside.
int running_copies_of(const std::string &name) {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && executable == fake(name) && !gone_or_zombie(entry.path().filename())) count++;
  }
  return count;
}

TEST(Run, AChainOfProcessesThatEachForkAndExitIsCaughtAndKilled) {
  auto started = std::chrono::steady_clock::now();
  Measurement m = run_program(fake("fork_chain"), "42", 20);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(m.outcome, Outcome::left_processes) << outcome_name(m.outcome);
  EXPECT_LT(waited, reap_limit_s);
  EXPECT_EQ(running_copies_of("fork_chain"), 0);
  EXPECT_EQ(children(), std::vector<pid_t>{});
}

TEST(Run, TimeoutKillsTheProgramAndAllItStartedWhateverGroupTheyMovedTo) {
  // Each fake prints the pid of a child and sleeps: both in the fake's group, the fake moved
  // into the runner's group, or into the child's new group. On a busy machine the time may be up
  // before the fake forks or prints, so what is left is found by executable, not by the pid.
  for (const char *program : {"sleep", "escape_to_runner_group", "escape_to_child_group"}) {
    SCOPED_TRACE(program);
    auto started = std::chrono::steady_clock::now();
    Measurement m = run_program(fake(program), "42", 1);
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(m.outcome, Outcome::timeout) << outcome_name(m.outcome);
    EXPECT_GE(m.wall_s, 1);
    EXPECT_LT(waited, 6);  // not the fake's 30 s
    EXPECT_EQ(running_copies_of(program), 0);
    std::string child = m.out.substr(0, m.out.find('\n'));
    if (!child.empty()) {
      EXPECT_TRUE(gone_or_zombie(child)) << "pid " << child;
    }
    EXPECT_EQ(children(), std::vector<pid_t>{});
  }
}

TEST(Run, OutputCutAtTheLimitIsNeverCorrect) {
  struct Case {
    const char *program;
    Outcome outcome;
    bool cut;
  };
  // The expected line fills the limit but for its newline; the second fake prints on past it.
  const Case cases[] = {
      {"exact_output", Outcome::ok, false},
      {"long_output", Outcome::wrong_output, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    Measurement m = run_program(fake(c.program), std::string(65535, 'x'), 10);
    EXPECT_EQ(m.outcome, c.outcome) << outcome_name(m.outcome);
    EXPECT_EQ(m.out_cut, c.cut);
    EXPECT_EQ(m.out.size(), capture_limit);
    EXPECT_EQ(m.err.find("was cut there") != std::string::npos, c.cut) << m.err;
  }
}

const PidNamespace both_ways[] = {PidNamespace::where_permitted, PidNamespace::never};

const char *name_of(PidNamespace pid_namespace) {
  return pid_namespace == PidNamespace::never ? "no PID namespace" : "PID namespace if permitted";
}

TEST(Run, PeakMemoryIsTheProgramsOwnAndTimesComeFromTheKernel) {
  // The runner here is the test, made 32 MiB large first: the small fake is smaller, the large
  // one larger. Each prints the peak its own /proc status gives at its end. The kernel counts
  // resident pages per CPU and adds them up in batches, so either figure may be off by a few
  // hundred KiB: the margin is 10% or 1 MiB, whichever is more.
  std::vector<char> runner_memory(32 << 20, 1);
  for (PidNamespace pid_namespace : both_ways) {
    for (const char *program : {"peak_small", "peak_large"}) {
      SCOPED_TRACE(std::string(program) + ", " + name_of(pid_namespace));
      Measurement m = spawn_and_wait({fake(program)}, 10, Surroundings::inherited, pid_namespace);
      ASSERT_EQ(m.outcome, Outcome::ok) << outcome_name(m.outcome) << " " << m.err;
      long own_peak_kib = std::stol(m.out);
      EXPECT_GT(own_peak_kib, 0);
      ASSERT_TRUE(m.peak_kib.has_value());
      EXPECT_NEAR(*m.peak_kib, own_peak_kib, std::max(own_peak_kib / 10.0, 1024.0));
      EXPECT_GT(m.user_s + m.system_s, 0);
      EXPECT_GT(m.wall_s, 0);
    }
  }
  EXPECT_EQ(runner_memory.back(), 1);
}

TEST(Run, ChildrenThatFinishedUnreapedAreNotLeftRunning) {
  // The fake's 1,100 children have all exited, none reaped, when it exits.
  for (PidNamespace pid_namespace : both_ways) {
    SCOPED_TRACE(name_of(pid_namespace));
    Measurement m = spawn_and_wait({fake("leave_zombies")}, 20, Surroundings::inherited,
                                   pid_namespace);
    EXPECT_EQ(classify(m, "42"), Outcome::ok) << outcome_name(m.outcome) << " " << m.err;
    EXPECT_EQ(children(), std::vector<pid_t>{});
  }
}

}  // namespace
}  // namespace zel
