/*
 * Checks how a CPU is chosen for the runs: which ones are worth probing, which probe wins, and how
 * the choice is put into words. Most tests pass made-up figures to functions that compute from
 * their arguments alone. The one with a ProcessExecutor really pins this process, so it notes the
 * allowed CPUs first and restores them at the end.
 */
#include "pinning.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "schedule.h"

namespace zel {
namespace {

TEST(Pinning, TheCpuWithTheLowestProbeIsTheFastest) {
  struct Case {
    const char *what;
    std::vector<CpuProbe> probes;
    int cpu;
  };
  // The third number of a case is the expected CPU, and -1 means that there was nothing to choose
  // from. In the case about the median, CPU 0 wins through its 1.9 although its other probe, 3.0,
  // is the slowest of all. In the tie both reach 2.0, so the one listed first is kept.
  const Case cases[] = {
      {"no probes", {}, -1},
      {"one CPU", {{3, {2.5, 2.1}}}, 3},
      {"lower in every probe", {{0, {2.4, 2.5}}, {1, {2.0, 2.1}}}, 1},
      // A probe's time grows with anything that interrupts it, never shrinks: the lowest counts.
      {"lowest, not the lower median", {{0, {3.0, 1.9}}, {1, {2.0, 2.0}}}, 0},
      {"tie goes to the earlier", {{2, {2.0, 2.2}}, {5, {2.1, 2.0}}}, 2},
      {"a CPU without probes", {{0, {}}, {1, {2.2}}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fastest_cpu(c.probes), c.cpu);
  }
}

TEST(Pinning, TheFollowingLineCountsTheBlocksOnEachCpu) {
  struct Case {
    std::map<int, int> blocks_on;
    std::map<int, int> withdrawn;
    bool no_cpu_left;
    const char *text;
  };
  const Case cases[] = {
      {{}, {}, false, "blocks none"},
      {{{1, 12}}, {}, false, "blocks 12 on CPU 1"},
      {{{0, 40}, {3, 2}}, {}, false, "blocks 40 on CPU 0, 2 on CPU 3"},
      {{{0, 5}, {1, 7}},
       {{1, 9}},
       false,
       "blocks 5 on CPU 0, 7 on CPU 1; CPU 1 withdrawn from the runner after 9 blocks"},
      {{{0, 3}},
       {{0, 3}, {1, 0}},
       true,
       "; CPU 0 withdrawn from the runner after 3 blocks; CPU 1 withdrawn from the runner after "
       "0 blocks; no followed CPU was left, so the runs stopped there"},
  };
  for (const Case &c : cases) {
    std::string reason = following_reason(c.blocks_on, c.withdrawn, c.no_cpu_left);
    // Only the two ends are compared, so the wording between them is free. That is why the last
    // case can begin at "; CPU 0 withdrawn" and leave out its block count.
    EXPECT_TRUE(reason.starts_with("followed the fast CPU")) << reason;
    EXPECT_TRUE(reason.ends_with(c.text)) << reason;
  }
}

// A followed CPU the runner cannot be pinned to (here one the machine does not have, as a CPU
// taken from the runner's cpuset is) is withdrawn and the others followed; with none left the
// choice says so instead of failing the run.
TEST(Pinning, AFollowedCpuNoLongerAllowedIsWithdrawn) {
  // Read before an executor narrows the set, since it is also what the end of the test restores.
  const std::vector<int> allowed = allowed_cpus();
  ASSERT_FALSE(allowed.empty());
  const int here = allowed.front(), gone = 1000, also_gone = 1001;
  struct Case {
    std::vector<int> followed;
    int chosen;
    std::map<int, int> withdrawn;
  };
  // The place of the missing CPU in the list makes no difference. Its count is 0 because no block
  // had run on it when it was withdrawn.
  const Case cases[] = {
      {{here, gone}, here, {{gone, 0}}},
      {{gone, here}, here, {{gone, 0}}},
      {{gone, also_gone}, -1, {{gone, 0}, {also_gone, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.followed));
    ProcessExecutor executor(1, PinChoice{.followed = c.followed, .reason = "following"});
    std::optional<CpuChoice> choice = executor.follow_fast_cpu();
    // Having no CPU left is still a choice, with cpu -1, and not an empty optional.
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->cpu, c.chosen);
    EXPECT_EQ(executor.withdrawn(), c.withdrawn);
  }
  // The test leaves the process free to run anywhere again.
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : allowed) CPU_SET(cpu, &set);
  // Process id 0 means the calling thread; without this call the tests that follow would stay on
  // the CPU pinned last.
  sched_setaffinity(0, sizeof set, &set);
}

TEST(Pinning, TicksOfEachCpuComeFromProcStat) {
  struct Case {
    const char *what;
    const char *text;
    std::map<int, std::pair<unsigned long long, unsigned long long>> busy_total;
  };
  // For cpu0, busy is 10+1+5+0+2+3 = 21, and adding idle 100 and iowait 4 gives the total of 125.
  // Eight figures make a whole line, as cpu3 shows; three do not.
  const Case cases[] = {
      {"the sum line is no CPU; idle and iowait are not busy, steal is",
       "cpu  9 9 9 9 9 9 9 9 0 0\n"
       "cpu0 10 1 5 100 4 0 2 3 0 0\n"
       "cpu1 7 0 3 50 0 1 0 0 0 0\n"
       "intr 5 1 2\n",
       {{0, {21, 125}}, {1, {11, 61}}}},
      {"a line cut short is left out", "cpu0 10 1 5\ncpu3 1 1 1 1 1 1 1 1\n", {{3, {6, 8}}}},
      {"nothing", "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::map<int, CpuTicks> ticks = cpu_ticks_from(c.text);
    // The sizes are compared first because ticks[cpu] would add a zero entry for a missing CPU.
    ASSERT_EQ(ticks.size(), c.busy_total.size());
    for (const auto &[cpu, expected] : c.busy_total) {
      EXPECT_EQ(ticks[cpu].busy, expected.first) << cpu;
      EXPECT_EQ(ticks[cpu].total, expected.second) << cpu;
    }
  }
}

TEST(Pinning, OnlyTheCpusOthersUseLeastAreProbed) {
  struct Case {
    const char *what;
    std::map<int, double> shares;
    std::vector<int> probed;
  };
  // The margin is measured from the quietest CPU and not from zero: 0.9 beside 0.8 keeps both,
  // while 0.25 beside 0.0 is dropped and 0.1 stays.
  const Case cases[] = {
      {"a busy loop on CPU 0", {{0, 0.97}, {1, 0.02}}, {1}},
      {"both quiet", {{0, 0.05}, {1, 0.0}}, {0, 1}},
      {"both busy with builds", {{0, 0.9}, {1, 0.8}}, {0, 1}},
      {"just beyond the margin", {{0, 0.0}, {1, 0.25}, {2, 0.1}}, {0, 2}},
      {"one CPU", {{4, 1.0}}, {4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(least_shared_cpus(c.shares), c.probed);
  }
}

}  // namespace
}  // namespace zel
