/*
 * Checks the choice of a CPU for the runs on literal inputs: counting ticks per CPU, dropping the
 * CPUs others keep busy, picking which candidates to probe and naming the fastest from its probes.
 * Every test walks a table of cases and names the current one through SCOPED_TRACE, so a failure
 * tells which row broke. No state passes between tests.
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

TEST(Pinning, TicksOfEachCpuComeFromProcStat) {
  struct Case {
    const char *what;
    const char *text;
    // Busy ticks first, then the total. For cpu0 busy is 10+1+5+0+2+3 = 21, and idle 100 with
    // iowait 4 bring the total to 125.
    std::map<int, std::pair<unsigned long long, unsigned long long>> busy_total;
  };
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
    // The loop below visits the expected CPUs alone, so an extra one shows up here; it must also
    // come before ticks[cpu], which inserts missing keys.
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
    // Shares are judged against the lowest one, not a fixed limit: 0.9 stays beside 0.8, while
    // 0.25 drops out beside 0.0.
    std::map<int, double> shares;
    std::vector<int> probed;
  };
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

TEST(Pinning, AFewCandidatesAreProbedTheLastBlocksCpuAndOthersInTurn) {
  const std::vector<int> fifteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  struct Case {
    const char *what;
    std::vector<int> candidates;
    // The current CPU, if a candidate, holds one of four places and each turn moves three others
    // on. With current 5, turn 4 starts at index 12 of the other fourteen: 13, 14, then 0, listed
    // in ascending order.
    int current, turn;
    std::vector<int> probed;
  };
  const Case cases[] = {
      {"no more than the most are all probed", {0, 1, 2}, 1, 5, {0, 1, 2}},
      {"the first choice, before any block ran", fifteen, -1, 0, {0, 1, 2, 3}},
      {"the last block's CPU and the first others", fifteen, 5, 0, {0, 1, 2, 5}},
      {"the next turn takes the next others", fifteen, 5, 1, {3, 4, 5, 6}},
      {"a turn wraps around", fifteen, 5, 4, {0, 5, 13, 14}},
      {"the last block's CPU no longer a candidate", {0, 2, 4, 6, 8, 10}, 1, 1, {0, 2, 8, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(probed_cpus(c.candidates, c.current, c.turn), c.probed);
  }
}

}  // namespace
}  // namespace zel
