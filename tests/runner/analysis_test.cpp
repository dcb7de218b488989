// The analysis: each program's summary, the ratios, mode costs and suite scores, each run's state
// from the probes, the ratios estimated in the fast state, how a ratio short of fast-state rounds
// asks for more, the programs the judge finds varying by themselves, the comparison with a
// baseline (--compare) and where two counted programs' parts differ.
#include "analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "compare.h"
#include "fast_state.h"
#include "part_differences.h"
#include "report.h"
#include "report_document.h"
#include "report_figures.h"
#include "schedule.h"
#include "support/counted_runs.h"
#include "support/programs.h"
#include "support/run_fixture.h"

namespace zel {
namespace {

using test::Counted;
using test::counted;
using test::counted_results;
using test::Fixture;
using test::fixture;
using test::results_of;
using test::run;

// The slow probe is 40% above the fast one, far beyond the 8% margin of the default rules: a level
// of 1 ms gives a threshold of 1.08 ms, so no fixture probe lies near the border between the
// states.
constexpr double fast_probe_s = 0.001, slow_probe_s = 0.0014;
// The width reported when a ratio has no usable interval. It exceeds any target, so a schedule
// that watches it keeps asking for rounds.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// Builds one successful run. An absent probe_s stands for a run without a probe and an absent cpu
// for a run that was not pinned; the user and system times stay at their defaults unless a test
// sets them.
RunRecord timed_run(const std::string &program, int round, double wall_s,
                    std::optional<double> probe_s, std::optional<int> cpu) {
  RunRecord record;
  record.program = program;
  record.round = round;
  record.measurement.wall_s = wall_s;
  record.measurement.out = "1\n";
  record.probe_s = probe_s;
  record.cpu = cpu;
  return record;
}

// "F", "S" and "-" for fast, slow and unprobed, one letter per state.
std::string letters(const std::vector<RunState> &states) {
  // A string shows a whole sequence of states in one failure message, and its positions match the
  // order of the runs.
  std::string text;
  for (RunState state : states) {
    text += state == RunState::fast ? 'F' : state == RunState::slow ? 'S' : '-';
  }
  return text;
}

// Checks the two steps that lead from probes to states: own_fast_level finds one level over all
// runs, then classify_runs smooths the probes of each CPU separately and holds them against the
// threshold made from that level.
TEST(RunStates, ProbesOfEachCpuAreSmoothedInTheirOwnOrder) {
  struct Case {
    const char *name;
    std::vector<std::optional<double>> probes_ms;  // in run order
    std::vector<int> cpus;                         // each run's; empty: not pinned
    std::string states;
    double level_ms;
  };
  // In the two-CPU case CPU 1's own probes are 1.4, 1.4, 1.4, so smoothing keeps them slow. In the
  // last case CPU 0 shows 1.3 ms throughout and would look fast if judged alone; the level of 1 ms
  // comes from CPU 1 and puts the threshold at 1.08 ms.
  const Case cases[] = {
      {"a slow spell", {1, 1, 1, 1.5, 1.5, 1.5, 1.5, 1, 1, 1}, {}, "FFFSSSSFFF", 1},
      {"a lone slow probe is smoothed away", {1, 1, 1.5, 1, 1}, {}, "FFFFF", 1},
      {"a run without a probe has no state", {1, 1, std::nullopt, 1, 1}, {}, "FF-FF", 1},
      // Mixed together, every window of CPU 1's runs would hold more of CPU 0's fast probes.
      {"CPU 1 slow while CPU 0 is fast",
       {1, 1, 1.4, 1, 1, 1.4, 1, 1, 1.4},
       {0, 0, 1, 0, 0, 1, 0, 0, 1},
       "FFSFFSFFS",
       1},
      {"a CPU slow throughout, judged by the other's level",
       {1.3, 1, 1.3, 1},
       {0, 1, 0, 1},
       "SFSF",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RunRecord> runs;
    for (size_t i = 0; i < c.probes_ms.size(); i++) {
      std::optional<double> probe_s;
      // The table is in milliseconds and the records in seconds. An empty entry leaves the probe
      // unset, which must give '-' and not disturb its neighbours' states.
      if (c.probes_ms[i]) probe_s = *c.probes_ms[i] / 1000;
      std::optional<int> cpu;
      if (!c.cpus.empty()) cpu = c.cpus[i];
      runs.push_back(timed_run("a-x", static_cast<int>(i) + 1, 1, probe_s, cpu));
    }
    const JudgeRules rules;
    double level = own_fast_level(runs, rules);
    EXPECT_NEAR(level * 1000, c.level_ms, 1e-9);
    // The states come back in the order of the runs passed in, not grouped by CPU, so the expected
    // letters can be read against the table's columns.
    EXPECT_EQ(letters(classify_runs(runs, stats::fast_threshold(level, rules.fast_margin), rules)),
              c.states);
  }
  // With no probe at all there is no level to find, and the answer is NaN rather than zero. Zero
  // would make a threshold that no probe could meet.
  EXPECT_TRUE(std::isnan(own_fast_level({timed_run("a-x", 1, 1, std::nullopt, 0)}, {})));
}

// A fast probe is taken before the run and cannot show what happened during it. The share of wall
// time spent as user plus system time covers that gap: 0.90 + 0.06 = 0.96 of the run still passes,
// while 0.949 does not.
TEST(RunStates, ARunOffItsCpuForPartOfItIsSlowWhateverItsProbe) {
  struct Case {
    const char *name;
    double wall_s, user_s, system_s;
    char state;
  };
  // Two zero CPU times mean that none were recorded, not that the run got no CPU. Taking them as a
  // share of 0 would turn all such runs slow, so the probe decides alone there.
  const Case cases[] = {
      {"on its CPU throughout", 1, 0.99, 0.005, 'F'},
      {"user and system time together make the share", 1, 0.90, 0.06, 'F'},
      {"a build took 40% of its CPU", 1, 0.59, 0.01, 'S'},
      {"just below the share", 1, 0.949, 0, 'S'},
      {"no CPU times recorded: the probe alone", 1, 0, 0, 'F'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Fast probes all along, the judged run in the middle.
    std::vector<RunRecord> runs;
    for (int round = 1; round <= 5; round++) {
      runs.push_back(timed_run("a-x", round, 1, fast_probe_s, 0));
      // The neighbours need a share of their own that passes, here 0.99, so that the run in the
      // middle is the one whose state can differ.
      runs.back().measurement.user_s = 0.99;
    }
    // Index 2 is round 3. Its probe and those around it stay fast, so an 'S' in the middle can
    // come only from the CPU share.
    runs[2].measurement.wall_s = c.wall_s;
    runs[2].measurement.user_s = c.user_s;
    runs[2].measurement.system_s = c.system_s;
    const JudgeRules rules;
    double threshold = stats::fast_threshold(own_fast_level(runs, rules), rules.fast_margin);
    EXPECT_EQ(letters(classify_runs(runs, threshold, rules)), std::string("FF") + c.state + "FF");
  }
}

// One program of the fixture: the CPU it runs on and its time in each state.
struct Side {
  const char *program;  // "<workload>-<mode>"
  int cpu;
  // Wall time of one run while its CPU is fast and while it is slow. Choosing the two for a pair
  // of programs decides whether the slow state moves their ratio.
  double fast_s, slow_s;
};

// A slow spell of one CPU over rounds first to last.
struct Spell {
  // Both ends belong to the spell, so {0, 8, 13} makes six rounds of CPU 0 slow. A spell touches
  // no side that runs on another CPU.
  int cpu, first, last;
};

std::vector<SelectedProgram> selection_of(const std::vector<Side> &sides) {
  std::vector<SelectedProgram> selection;
  for (const Side &side : sides) {
    std::string name = side.program;
    // The first dash splits the name: "fibonacci-collected" gives workload "fibonacci" and mode
    // "collected". The analysis pairs programs by these two parts, so a fixture name must have
    // both.
    size_t dash = name.find('-');
    selection.push_back(SelectedProgram{
        Program{name, name.substr(0, dash), name.substr(dash + 1), "1"}, "/x/" + name, true});
  }
  return selection;
}

// Rounds 1 to `rounds` of every side in turn, probed; the times jitter by a few parts per thousand.
std::vector<RunRecord> probed_runs(const std::vector<Side> &sides, int rounds,
                                   const std::vector<Spell> &spells) {
  std::vector<RunRecord> runs;
  for (int round = 1; round <= rounds; round++) {
    // The jitter is fixed by the round number and runs through 1, 1.004, 0.998, 1.002, 0.996 for
    // rounds 1 to 5, then repeats. All sides share a round's jitter, so it cancels in a ratio
    // taken within one round while the raw times still vary.
    double jitter = 1 + 0.002 * ((round * 7) % 5 - 2);
    for (const Side &side : sides) {
      bool slow = false;
      for (const Spell &spell : spells) {
        // Any one spell that covers this CPU and round is enough, so spells may overlap without
        // changing the result.
        slow = slow || (spell.cpu == side.cpu && spell.first <= round && round <= spell.last);
      }
      // The time is jittered but the probe is not: probes take exactly one of two values, which is
      // why the tests can expect the level to within 1e-12.
      runs.push_back(timed_run(side.program, round, (slow ? side.slow_s : side.fast_s) * jitter,
                               slow ? slow_probe_s : fast_probe_s, side.cpu));
    }
  }
  return runs;
}

// Collected half the reference's time in the fast state and two thirds of it in the slow one.
const std::vector<Side> fibonacci = {{"fibonacci-collected", 0, 0.5, 0.8},
                                     {"fibonacci-reference", 0, 1.0, 1.2}};

const RatioSummary &reference_ratio(const Analysis &analysis, const std::string &program) {
  // The workload is taken from the program's name. A missing ratio throws, which ends the test
  // with a message instead of handing on a null pointer. Callers keep their analysis in a local
  // variable for as long as they use the returned reference.
  const RatioSummary *ratio = format::find_ratio(analysis, RatioKind::reference,
                                                 program.substr(0, program.find('-')), program);
  if (!ratio) throw std::logic_error("no ratio for " + program);
  return *ratio;
}

// Both programs run on CPU 0, so a spell slows both runs of a round and the ratio moves from 0.5 /
// 1.0 = 0.5 to 0.8 / 1.2 = 2/3. An estimate of 0.5 therefore shows that the slow rounds had no
// part in it.
TEST(StateRatios, FastStateEstimateLeavesTheSlowRoundsOut) {
  struct Case {
    const char *name;
    std::vector<Spell> spells;
    int fast_rounds;
    std::optional<double> slow;  // the slow-state estimate
    bool state_limited;
    stats::Verdict verdict;
  };
  // Both states need enough rounds of their own. Rounds 8 to 13 are six slow ones and give a slow
  // value, rounds 8 to 12 are five and give none. Rounds 6 to 30 leave five fast rounds, so there
  // the fast state falls short and the ratio is state-limited.
  const Case cases[] = {
      {"a slow spell of 6 rounds", {{0, 8, 13}}, 24, 2 / 3.0, false, stats::Verdict::faster},
      {"too few slow rounds for a slow value",
       {{0, 8, 12}},
       25,
       std::nullopt,
       false,
       stats::Verdict::faster},
      {"too few fast rounds", {{0, 6, 30}}, 5, 2 / 3.0, true, stats::Verdict::inconclusive},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Analysis analysis = analyse(selection_of(fibonacci), probed_runs(fibonacci, 30, c.spells),
                                test::suite_modes(), Metric::time);
    const RatioSummary &ratio = reference_ratio(analysis, "fibonacci-collected");
    EXPECT_TRUE(analysis.state.probed);
    // The level stays at the fast probe even in the last case, where 25 of the 30 rounds are slow:
    // it follows the quick probes, not the usual ones.
    EXPECT_NEAR(analysis.state.level_s, fast_probe_s, 1e-12);
    EXPECT_EQ(analysis.state.learned_runs, 0);
    // This is a share of runs, not of rounds. The two agree here because both programs sit on the
    // same CPU: 24 fast rounds of 30 give 0.8.
    EXPECT_DOUBLE_EQ(analysis.state.fast_share, c.fast_rounds / 30.0);
    EXPECT_EQ(ratio.values.size(), 30u);  // the charts and the history show every round
    ASSERT_EQ(ratio.states.size(), 30u);
    EXPECT_EQ(ratio.fast_rounds, c.fast_rounds);
    EXPECT_EQ(std::count(ratio.states.begin(), ratio.states.end(), RunState::fast), c.fast_rounds);
    EXPECT_EQ(ratio.state_limited, c.state_limited);
    EXPECT_EQ(ratio.verdict, c.verdict);
    // The slow rounds neither move the estimate nor widen its interval.
    EXPECT_NEAR(ratio.interval.estimate, 0.5, 0.002);
    // Below 6 values no 95% interval exists.
    if (!c.state_limited) {
      // A single slow round let into the estimate's spread would pull the upper end towards 2/3,
      // so the bound of 0.51 checks the width as well as the centre.
      EXPECT_LT(ratio.interval.high, 0.51);
    }
    // The ASSERT comes first because the next lines read the value through the optional, which
    // must hold one when the case expects it.
    ASSERT_EQ(ratio.slow.has_value(), c.slow.has_value());
    if (c.slow) {
      EXPECT_NEAR(ratio.slow->estimate, *c.slow, 0.003);
    }
    // One state-limited ratio is enough to make the widest half-width infinite, which is how a
    // lack of fast rounds reaches the schedule.
    EXPECT_EQ(analysis.widest == unbounded, c.state_limited);
  }
}

// Where the slow state moves both programs alike, the ratio's rounds in both states agree and its
// estimate takes every round: fast rounds too few for a result of their own do not leave it
// state-limited, unless they are too few even to show agreement or the rule is off.
TEST(StateRatios, RatioTheStateDoesNotMoveTakesEveryRound) {
  // The slow state takes 1.2 times as long for both programs, so the ratio is 0.6 / 1.2 = 0.5, the
  // same as in the fast state. The fibonacci fixture is the counterpart, where it moves to 2/3.
  const std::vector<Side> moved_alike = {{"fibonacci-collected", 0, 0.5, 0.6},
                                         {"fibonacci-reference", 0, 1.0, 1.2}};
  struct Case {
    const char *name;
    const std::vector<Side> &sides;
    int slow_first, slow_last;  // CPU 0's slow spell
    int least_fast_rounds;      // the rule's least fast rounds to show agreement; 0: off
    bool every_round, state_limited;
  };
  // The last slow round is 30 in the short cases, so the first one sets the number of fast rounds:
  // from 6 leaves 5, from 4 leaves 3, from 3 leaves 2. Three are just enough to show agreement
  // here. With the rule off, five are too few for a result of their own.
  const Case cases[] = {
      {"the state moves the ratio", fibonacci, 8, 13, 3, false, false},
      {"moved alike, many fast rounds", moved_alike, 8, 13, 3, true, false},
      {"moved alike, 5 fast rounds", moved_alike, 6, 30, 3, true, false},
      {"moved alike, 3 fast rounds", moved_alike, 4, 30, 3, true, false},
      {"moved alike, 2 fast rounds", moved_alike, 3, 30, 3, false, true},
      {"moved alike, the rule off", moved_alike, 6, 30, 0, false, true},
      {"the state moves it, 5 fast rounds", fibonacci, 6, 30, 3, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The designated initialiser changes this one rule and leaves the others at their defaults, so
    // the cases differ in nothing else of the judge.
    const Judge judge(Metric::time, {}, JudgeRules{.least_fast_rounds_to_agree = c.least_fast_rounds});
    Analysis analysis =
        analyse(selection_of(c.sides), probed_runs(c.sides, 30, {{0, c.slow_first, c.slow_last}}),
                test::suite_modes(), judge);
    const RatioSummary &ratio = reference_ratio(analysis, "fibonacci-collected");
    EXPECT_EQ(ratio.every_round, c.every_round);
    EXPECT_EQ(ratio.state_limited, c.state_limited);
    EXPECT_NEAR(ratio.interval.estimate, 0.5, 0.002);
    // With every round in use the verdict is firm even on three fast rounds. The slow-state value
    // is still reported beside it, so a reader can see that the two states agree.
    if (c.every_round) {
      EXPECT_EQ(ratio.verdict, stats::Verdict::faster);
      EXPECT_TRUE(ratio.slow);
    }
  }
}

// fibonacci's programs and primes' run on CPUs as each case says: a pair is fast only where both
// its runs were; a suite score rests on each workload's own fast rounds, so it needs no round where
// every workload's pair was fast, and is as well founded as its least founded workload.
TEST(StateRatios, RoundIsFastWhenEveryRunOfTheValueWas) {
  struct Case {
    const char *name;
    // Index 0 is fibonacci's CPU and index 1 is primes'. Splitting them by role as well as by
    // workload lets a case put the two runs of one pair on different CPUs.
    int collected_cpu[2], reference_cpu[2];  // fibonacci's, primes'
    std::vector<Spell> spells;
    int fibonacci_fast, primes_fast, suite_fast;
  };
  // With the references on CPU 1, its ten slow rounds spoil both pairs and leave 20. With each CPU
  // slow in turn, only rounds 11 to 20 are fast for both workloads, yet the suite score has 20:
  // each workload brings its own fast rounds and the smaller number counts. In the last case
  // primes has 3, so the suite has 3.
  const Case cases[] = {
      {"one workload per CPU", {0, 1}, {0, 1}, {{1, 5, 14}}, 30, 20, 20},
      {"the references on the other CPU", {0, 0}, {1, 1}, {{1, 5, 14}}, 20, 20, 20},
      {"each CPU slow in turn", {0, 1}, {0, 1}, {{0, 1, 10}, {1, 21, 30}}, 20, 20, 20},
      {"primes slow most of the time", {0, 1}, {0, 1}, {{1, 1, 27}}, 30, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Side> sides = {{"fibonacci-collected", c.collected_cpu[0], 0.5, 0.8},
                               {"fibonacci-reference", c.reference_cpu[0], 1.0, 1.2},
                               {"primes-collected", c.collected_cpu[1], 0.3, 0.3},
                               {"primes-reference", c.reference_cpu[1], 0.2, 0.3}};
    Analysis analysis = analyse(selection_of(sides), probed_runs(sides, 30, c.spells),
                                test::suite_modes(), Metric::time);
    const RatioSummary *suite =
        format::find_ratio(analysis, RatioKind::suite, "collected", "collected");
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(reference_ratio(analysis, "fibonacci-collected").fast_rounds, c.fibonacci_fast);
    EXPECT_EQ(reference_ratio(analysis, "primes-collected").fast_rounds, c.primes_fast);
    EXPECT_EQ(suite->fast_rounds, c.suite_fast);
    // The expectation reads the limit from the default rules, so it follows a change of that rule;
    // the counts in the table would still need a look.
    EXPECT_EQ(suite->state_limited, c.suite_fast < JudgeRules{}.min_state_rounds);
    EXPECT_EQ(suite->values.size(), 30u);
    // The suite score is the geometric mean of the workloads' ratios in the fast state: fibonacci
    // 0.5 / 1.0 = 0.5 and primes 0.3 / 0.2 = 1.5 give about 0.866. Slow rounds of primes have a
    // ratio of 1, which would pull the score away if they were counted.
    EXPECT_NEAR(suite->interval.estimate, std::sqrt(0.5 * 1.5), 0.005);
  }
}

// Two ways to have no states: runs whose probes are missing, and counted runs whose probes are
// present but have no bearing on an instruction count. Both must report unprobed rounds and use
// all 30 of them.
TEST(StateRatios, WithoutProbesEveryRoundCountsAsBefore) {
  struct Case {
    const char *name;
    bool probes;
    Metric metric;
  };
  const Case cases[] = {
      {"runs without probes", false, Metric::time},
      {"counted runs", true, Metric::instructions},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RunRecord> runs = probed_runs(fibonacci, 30, {{0, 8, 17}});
    for (RunRecord &run : runs) {
      if (!c.probes) run.probe_s = std::nullopt;
      // The count is made from the jittered time, so 0.5 s becomes 500,000 instructions. Slow
      // rounds thus carry other counts than fast ones and would show if states were applied to
      // counts.
      run.measurement.instructions = static_cast<std::uint64_t>(run.measurement.wall_s * 1e6);
    }
    Analysis analysis = analyse(selection_of(fibonacci), runs, test::suite_modes(), c.metric);
    const RatioSummary &ratio = reference_ratio(analysis, "fibonacci-collected");
    EXPECT_FALSE(analysis.state.probed);
    EXPECT_TRUE(std::isnan(analysis.state.level_s));
    EXPECT_EQ(ratio.states, std::vector<RunState>(30, RunState::unprobed));
    EXPECT_EQ(ratio.fast_rounds, 0);
    EXPECT_FALSE(ratio.slow);
    EXPECT_FALSE(ratio.state_limited);
    // The expected interval is computed from the ratio's own values by the same function, so the
    // comparisons below can ask for exact equality. For counts both ends collapse onto the
    // estimate, as an exact ratio has no spread.
    stats::Interval every_round = stats::batched_median_interval(ratio.values, 6);
    if (c.metric == Metric::instructions) every_round.low = every_round.high = every_round.estimate;
    EXPECT_EQ(ratio.interval.estimate, every_round.estimate);
    EXPECT_EQ(ratio.interval.low, every_round.low);
    EXPECT_EQ(ratio.interval.high, every_round.high);
    EXPECT_EQ(ratio.exact, c.metric == Metric::instructions);
  }
}

// A judge of another estimator (as the replay study asks) makes every ratio's interval by it, and
// every verdict follows that interval: nothing is patched after the judge.
TEST(StateRatios, AJudgeOfAnotherEstimatorMakesTheIntervalsAndVerdictsByIt) {
  std::vector<RunRecord> runs = probed_runs(fibonacci, 30, {{0, 8, 17}});
  // Without probes no round is set aside, so the interval must equal the one computed directly
  // from all of ratio.values below.
  for (RunRecord &run : runs) run.probe_s = std::nullopt;
  const Judge judge(Metric::time, {}, JudgeRules{.estimator = Estimator::signed_rank});
  Analysis analysis = analyse(selection_of(fibonacci), runs, test::suite_modes(), judge);
  // Without this check an analysis with no ratios would pass the loop without testing anything.
  ASSERT_FALSE(analysis.ratios.empty());
  for (const RatioSummary &ratio : analysis.ratios) {
    SCOPED_TRACE(ratio_kind_name(ratio) + " " + ratio.numerator);
    // A suite score is put together from its workloads' ratios, so its interval is not that of its
    // own list of values and is left out of this comparison. Its verdict is still checked after
    // the block.
    if (!is_suite_score(ratio.kind)) {
      stats::Interval signed_rank = stats::signed_rank_interval(ratio.values);
      EXPECT_EQ(ratio.interval.estimate, signed_rank.estimate);
      EXPECT_EQ(ratio.interval.low, signed_rank.low);
      EXPECT_EQ(ratio.interval.high, signed_rank.high);
    }
    EXPECT_EQ(ratio.verdict, judge.verdict(ratio.estimate()));
  }
}

// The machine's probes lie at 1.4 ms throughout: alone the run takes that as its fast level.
TEST(StateRatios, LearnedLevelBelowTheRunsOwnLeavesItStateLimited) {
  struct Case {
    const char *name;
    // A fast level carried over from earlier runs, with the number of runs it was learned from.
    // The default one stands for nothing learned.
    LearnedLevel learned;
    double level_s;
    int learned_runs;
    bool state_limited;
  };
  // The lower of the two levels wins. Learned at 1 ms, the threshold is 1.08 ms and all probes of
  // 1.4 ms are slow, so no round is fast. Learned at 2 ms, the run's own 1.4 ms is lower and
  // stays, and learned_runs is 0 to show that the learned level was not used.
  const Case cases[] = {
      {"nothing learned", {}, slow_probe_s, 0, false},
      {"learned lower", {fast_probe_s, 4}, fast_probe_s, 4, true},
      {"learned higher", {0.002, 4}, slow_probe_s, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Analysis analysis = analyse(selection_of(fibonacci), probed_runs(fibonacci, 30, {{0, 1, 30}}),
                                test::suite_modes(), Metric::time, c.learned);
    const RatioSummary &ratio = reference_ratio(analysis, "fibonacci-collected");
    EXPECT_NEAR(analysis.state.level_s, c.level_s, 1e-12);
    // The threshold lies 8% above whichever level was chosen: 1.08 ms for 1 ms, and 1.512 ms for
    // 1.4 ms.
    EXPECT_NEAR(analysis.state.threshold_s, c.level_s * 1.08, 1e-12);
    EXPECT_EQ(analysis.state.learned_runs, c.learned_runs);
    EXPECT_EQ(analysis.state.fast_share, c.state_limited ? 0.0 : 1.0);
    EXPECT_EQ(ratio.state_limited, c.state_limited);
    EXPECT_EQ(ratio.fast_rounds, c.state_limited ? 0 : 30);
    // With no fast round, all 30 rounds are slow and make a slow value; when the run is judged by
    // its own level, none are slow and there is no such value.
    EXPECT_EQ(ratio.slow.has_value(), c.state_limited);
    EXPECT_EQ(ratio.verdict,
              c.state_limited ? stats::Verdict::inconclusive : stats::Verdict::faster);
  }
}

// precision answers two questions that can part ways: how wide the widest ratio is, and which
// programs should run again. A state-limited suite score makes the width infinite but asks for no
// rounds itself, since its workloads' own ratios do the asking.
TEST(StatePrecision, StateLimitedOrWideRatiosWantMoreRounds) {
  struct Case {
    const char *name;
    stats::Interval interval;
    bool state_limited;
    RatioKind kind;
    double widest;
    bool wanted;
  };
  // Widths are powers of two so that the half-width comes out without rounding and can be compared
  // exactly. Against the target of 0.01, 2^-8 (about 0.004) is within it and 2^-5 (about 0.031) is
  // beyond it.
  const stats::Interval narrow_interval{1, 1 - 0x1p-10, 1 + 0x1p-10, 0.95};
  const Case cases[] = {
      {"within the target", {1, 1 - 0x1p-8, 1 + 0x1p-8, 0.95}, false, RatioKind::reference, 0x1p-8,
       false},
      {"wider than the target", {1, 1 - 0x1p-5, 1 + 0x1p-5, 0.95}, false, RatioKind::mode_cost,
       0x1p-5, true},
      {"state-limited, however narrow", narrow_interval, true, RatioKind::reference, unbounded,
       true},
      // Its workloads' ratios ask for their own rounds.
      {"a state-limited suite score", narrow_interval, true, RatioKind::suite, unbounded, false},
      {"a wide shared score", {1, 1 - 0x1p-3, 1 + 0x1p-3, 0.95}, false, RatioKind::shared_suite,
       0x1p-3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RatioSummary ratio;
    ratio.kind = c.kind;
    ratio.programs = {"a-x", "a-reference"};
    ratio.interval = c.interval;
    ratio.state_limited = c.state_limited;
    // A second ratio that is always within the target. Its programs must not appear among the
    // wanted ones, and as it is narrower than any case but the state-limited ones, the widest
    // comes from the ratio under test.
    RatioSummary narrow;
    narrow.programs = {"b-x", "b-reference"};
    narrow.interval = {1, 1 - 0x1p-10, 1 + 0x1p-10, 0.95};
    // The name is qualified because the variable being declared is also called precision and hides
    // the function from its own initialiser.
    Precision precision = zel::precision({ratio, narrow}, 0.01);
    EXPECT_EQ(precision.widest, c.widest);
    EXPECT_EQ(precision.wanted, c.wanted ? ratio.programs : std::vector<std::string>{});
  }
}

// A machine that never changes state: every probe takes 1.4 ms and every run its side's fast time,
// on a clock of its own.
class SteadyExecutor : public Executor {
 public:
  Measurement run(const SelectedProgram &selected) override {
    Measurement measurement;
    // The time is looked up by program name in the fibonacci fixture. A program that is not there
    // would take no time and leave the clock where it was.
    for (const Side &side : fibonacci) {
      if (selected.program.name == side.program) measurement.wall_s = side.fast_s;
    }
    measurement.out = "1\n";
    // The clock advances by the time the run claims to have taken, so the schedule's budget is
    // spent in simulated seconds and the test finishes at once.
    clock += measurement.wall_s;
    return measurement;
  }
  // The probe costs time as well. Two probes add 2.8 ms to a round of 1.5 s, which matters at the
  // edge of the budget.
  std::optional<double> probe(const SelectedProgram &) override {
    clock += slow_probe_s;
    return slow_probe_s;
  }
  double clock = 0;
};

// A machine that never reaches the learned fast level keeps every ratio state-limited: the
// rounds go on, and stop at the budget.
TEST(StatePrecision, StateLimitedRatiosRunToTheBudgetAndNoFurther) {
  struct Case {
    const char *name;
    LearnedLevel learned;
    int rounds;
  };
  // With the probes a round takes 1.5028 s. Nineteen rounds end at about 28.55 s and a twentieth
  // would end at about 30.06 s, beyond the budget of 30. Judged by its own level, the machine is
  // fast throughout and stops at the minimum of 10.
  const Case cases[] = {
      {"fast by its own level: the minimum rounds are precise enough", {}, 10},
      // Rounds of 1.5 s: the 20th would end past 30 s.
      {"slow against the learned level", {fast_probe_s, 4}, 19},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SteadyExecutor executor;
    std::vector<SelectedProgram> selection = selection_of(fibonacci);
    // The schedule knows nothing of ratios or of real time: after rounds it asks the first hook,
    // which analyses all runs so far, and it reads the second for the time. Both capture by
    // reference, so the executor and the selection must outlive the call to run_schedule.
    ScheduleHooks hooks{
        .precision =
            [&](const std::vector<RunRecord> &runs) {
              return precision(
                  analyse(selection, runs, test::suite_modes(), Metric::time, c.learned), 0.01);
            },
        .now = [&] { return executor.clock; }};
    // No warm-up rounds are asked for, so the whole simulated budget goes to rounds that count.
    ScheduleResult result = run_schedule(
        selection, executor,
        ScheduleSettings{
            .warmup = 0, .min_rounds = 10, .budget_s = 30, .target_half_width = 0.01, .seed = 1},
        hooks);
    EXPECT_EQ(result.rounds, c.rounds);
    EXPECT_LE(result.elapsed_s, 30);
  }
}

// A machine on which the probe before some workloads' runs is always slow, and some programs
// take turns between two times; the rest take their fast time every run. Each probe decides its
// own run's state (the judge's smoothing is off), so the fixture's states are exactly these. The
// probes take no time on its clock, and the times are sums of powers of two, so the budget's
// arithmetic is exact.
class MixedExecutor : public Executor {
 public:
  Measurement run(const SelectedProgram &selected) override {
    Measurement measurement;
    // at() throws for a program without times, so each program of the selection must be entered
    // before the schedule starts.
    const std::vector<double> &times = times_s.at(selected.program.name);
    // The run counter picks the time and then moves on, so a list of one entry gives a steady
    // program and a list of two alternates, starting with the first.
    measurement.wall_s = times[runs[selected.program.name]++ % times.size()];
    measurement.out = "1\n";
    clock += measurement.wall_s;
    return measurement;
  }
  std::optional<double> probe(const SelectedProgram &selected) override {
    // The state is tied to the workload about to run, not to the clock or a CPU, so one workload
    // can be slow for good beside a fast one.
    return slow_workloads.count(selected.program.workload) ? slow_probe_s : fast_probe_s;
  }
  std::map<std::string, std::vector<double>> times_s;  // each program's times, taken in turn
  std::set<std::string> slow_workloads;
  // It serves twice: it selects the next time in the list, and the test reads it afterwards as the
  // number of runs each program was given.
  std::map<std::string, int> runs;
  double clock = 0;
};

// Past the minimum, rounds go only to the ratios that want them: not to a workload whose ratios are
// within the target, though the suite scores that span it are state-limited by another, but to a
// program that varies by itself, however narrow its ratios, while the budget lasts.
TEST(StatePrecision, RoundsPastTheMinimumGoOnlyWhereRatiosWantThem) {
  struct Case {
    const char *name;
    std::set<std::string> slow_workloads;
    std::vector<double> primes_collected_s;
    double target;
    std::vector<std::string> self_varying;
    int primes_runs;  // each of its two programs'
  };
  // The 10 rounds of every program take 20 s; after them the primes pair's rounds of 0.5 s fill
  // the 30 s budget. Where primes-collected takes turns, every such round takes 0.5625 s.
  const Case cases[] = {
      {"every ratio within the target", {}, {0.25}, 0.01, {}, 10},
      {"primes always probed slow: its ratios and the suite score state-limited",
       {"primes"}, {0.25}, 0.01, {}, 30},
      // The ratio's interval (about ±11%) lies within this target.
      {"primes-collected takes turns between two times", {}, {0.25, 0.3125}, 0.3,
       {"primes-collected"}, 28},
  };
  JudgeRules rules;
  // Probes are fast or slow by workload and all share one CPU, so smoothing over neighbours would
  // mix the two workloads' states.
  rules.smoothing_reach = 0;
  const Judge judge(Metric::time, {}, rules);
  const std::vector<Side> sides = {{"fibonacci-collected", 0, 0.5, 0.5},
                                   {"fibonacci-reference", 0, 1.0, 1.0},
                                   {"primes-collected", 0, 0.25, 0.25},
                                   {"primes-reference", 0, 0.25, 0.25}};
  const std::vector<SelectedProgram> selection = selection_of(sides);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MixedExecutor executor;
    // Each program starts with one steady time. The next line then replaces the list of
    // primes-collected, so the order of these two steps matters.
    for (const Side &side : sides) executor.times_s[side.program] = {side.fast_s};
    executor.times_s["primes-collected"] = c.primes_collected_s;
    executor.slow_workloads = c.slow_workloads;
    ScheduleHooks hooks{.precision =
                            [&](const std::vector<RunRecord> &runs) {
                              // The same judge is used here and for the final analysis below; with
                              // other rules the schedule could chase ratios that the check sees
                              // differently.
                              return precision(analyse(selection, runs, test::suite_modes(), judge),
                                               c.target);
                            },
                        .now = [&] { return executor.clock; }};
    ScheduleResult result = run_schedule(selection, executor,
                                         ScheduleSettings{.warmup = 0,
                                                          .min_rounds = 10,
                                                          .budget_s = 30,
                                                          .target_half_width = c.target,
                                                          .seed = 1},
                                         hooks);
    // Fibonacci stays at the minimum in all cases, even when the suite score it belongs to is
    // state-limited because of primes.
    EXPECT_EQ(executor.runs["fibonacci-collected"], 10);
    EXPECT_EQ(executor.runs["fibonacci-reference"], 10);
    EXPECT_EQ(executor.runs["primes-collected"], c.primes_runs);
    EXPECT_EQ(executor.runs["primes-reference"], c.primes_runs);
    EXPECT_LE(result.elapsed_s, 30);
    std::vector<std::string> self_varying;
    // The loop runs over a member of a temporary. Binding directly to the member keeps the whole
    // analysis alive until the loop ends.
    for (const SelfVaryingProgram &program :
         analyse(selection, result.runs, test::suite_modes(), judge).self_varying) {
      self_varying.push_back(program.program);
    }
    EXPECT_EQ(self_varying, c.self_varying);
  }
}

// Values by round whose interquartile range over their median is spread: twelve values about
// median, one in each of rounds 0 to 11, the first in round `first` and the rest after it in turn
// (so that programs of other firsts are high and low in other rounds).
std::map<int, double> spread_values(double median, double spread, int first = 0) {
  std::map<int, double> values;
  int round = first;
  // In order, the quartiles of these twelve steps fall on -1 and 1. Each step is worth half the
  // spread, so the distance between the quartiles is exactly spread times the median: for a median
  // of 0.2 and a spread of 0.004, from 0.1996 to 0.2004.
  for (double step : {-3, -2, -1, -1, 0, 0, 0, 0, 1, 1, 2, 3}) {
    // The round wraps after 11, so a first of 5 fills rounds 5 to 11 and then 0 to 4. All twelve
    // rounds get exactly one value whatever the start, provided it is not negative.
    values[round++ % 12] = median * (1 + step * spread / 2);
  }
  return values;
}

// The same values, each multiplied by its round's factor: a machine whose stretches move every
// program of a round alike.
std::map<int, double> in_stretches(std::map<int, double> values) {
  // There is one factor for each of rounds 0 to 11. The round is the index into this array, so the
  // function takes only values whose rounds lie in that range, as those of spread_values do.
  const double factors[] = {1.00, 1.06, 0.97, 1.04, 1.00, 0.95, 1.05, 0.98, 1.03, 1.07, 0.96, 1.02};
  for (auto &[round, value] : values) value *= factors[round];
  return values;
}

// Takes the position in the list as the round, starting at 0, so that a program written as a plain
// list lines up with the rounds of spread_values.
std::map<int, double> by_round(const std::vector<double> &values) {
  std::map<int, double> rounds;
  for (size_t round = 0; round < values.size(); round++) {
    rounds[static_cast<int>(round)] = values[round];
  }
  return rounds;
}

// The judge names a program whose spread is far beyond the other programs', from raw values.
TEST(SelfVarying, SpreadFarBeyondTheOtherProgramsIsNamedWithItsRange) {
  // The spreads are 0.4%, 0.5%, 0.6% and 0.8%, with a median of 0.55%. Different first rounds keep
  // the four from being high and low together, which would look like a factor shared by the round.
  const std::vector<ProgramValues> quiet = {{"a-1", spread_values(0.2, 0.004, 5)},
                                            {"b-1", spread_values(0.3, 0.005, 2)},
                                            {"c-1", spread_values(1.1, 0.006, 9)},
                                            {"d-1", spread_values(0.7, 0.008, 7)}};
  std::vector<ProgramValues> busy = quiet;
  // All programs are given the same factors round by round. Their raw spreads grow to several
  // percent, but within any one round their relation to each other is unchanged.
  for (ProgramValues &program : busy) program.by_round = in_stretches(program.by_round);
  // Eight runs at 160 ms and four (a third) at 420 ms; one stray run among steady ones.
  std::vector<double> two_speeds(8, 0.16);
  // With four of twelve values at 420 ms the upper quartile falls on the slow speed, so the spread
  // is huge. This is the pattern the judge looks for, unlike a single outlier.
  two_speeds.insert(two_speeds.end(), 4, 0.42);
  std::map<int, double> stray = spread_values(0.25, 0.005);
  // Round 5 held a value at the median. Doubling this one value moves the maximum but hardly the
  // quartiles, so the program is not named.
  stray[5] = 0.5;
  JudgeRules raw;
  // The raw rule compares plain spreads, while the default one compares spreads within rounds. The
  // cases on a busy machine use both on the same values to show where they differ.
  raw.self_varying_spread = SpreadOf::raw;
  struct Case {
    const char *name;
    std::vector<ProgramValues> added;
    std::vector<ProgramValues> others;
    JudgeRules rules;
    Metric metric;
    std::vector<std::string> named;
  };
  // To be named, a program's spread must be over five times the others' median: 3% against 0.55%
  // is about 5.5 times, 2.5% about 4.5. It must also exceed an absolute floor, which 1.5% does
  // not, even at 15 times. Too few values, too few others or a metric of counts name nobody.
  const Case cases[] = {
      {"5.5 times the others' median of 0.55%", {{"m-1", spread_values(0.14, 0.03)}}, quiet, raw,
       Metric::time, {"m-1"}},
      {"4.5 times", {{"m-1", spread_values(0.14, 0.025)}}, quiet, raw, Metric::time, {}},
      {"15 times the others', but within the floor",
       {{"m-1", spread_values(0.14, 0.015)}},
       {{"a-1", spread_values(0.2, 0.001)}, {"b-1", spread_values(0.3, 0.001)},
        {"c-1", spread_values(0.5, 0.001)}},
       {},
       Metric::time,
       {}},
      {"a third of the runs at another speed", {{"m-1", by_round(two_speeds)}}, quiet, {},
       Metric::time, {"m-1"}},
      {"one stray run", {{"m-1", stray}}, quiet, {}, Metric::time, {}},
      {"too few values to judge",
       {{"m-1", by_round({0.16, 0.42, 0.16, 0.42, 0.3})}},
       quiet,
       {},
       Metric::time,
       {}},
      {"nothing else to judge it by", {{"m-1", by_round(two_speeds)}}, {}, {}, Metric::time, {}},
      {"the others too few to judge by",
       {{"m-1", by_round(two_speeds)}},
       {{"a-1", by_round({0.2, 0.2, 0.2})}},
       {},
       Metric::time,
       {}},
      {"a round of two programs has no shared factor",
       {{"m-1", by_round(two_speeds)}},
       {{"a-1", spread_values(0.2, 0.004)}},
       {},
       Metric::time,
       {}},
      {"a busy machine's stretches hide it from the raw spreads",
       {{"m-1", in_stretches(spread_values(0.14, 0.15))}},
       busy,
       raw,
       Metric::time,
       {}},
      {"but not from the spreads within rounds",
       {{"m-1", in_stretches(spread_values(0.14, 0.15))}},
       busy,
       {},
       Metric::time,
       {"m-1"}},
      {"counts", {{"m-1", by_round(two_speeds)}}, quiet, {}, Metric::instructions, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProgramValues> programs = c.others;
    // The program under test goes into the middle of the list, so a judge that treated the first
    // or last entry as special would be found out. With no others the position is simply the
    // beginning.
    programs.insert(programs.begin() + static_cast<std::ptrdiff_t>(programs.size() / 2),
                    c.added.begin(), c.added.end());
    std::vector<SelfVaryingProgram> found =
        Judge(c.metric, LearnedLevel{}, c.rules).self_varying(programs);
    std::vector<std::string> named;
    for (const SelfVaryingProgram &program : found) named.push_back(program.program);
    EXPECT_EQ(named, c.named);
    // The checks below read the first finding, so cases that expect no name end here.
    if (found.empty()) continue;
    std::vector<double> values;
    for (const auto &[round, value] : c.added.front().by_round) values.push_back(value);
    EXPECT_EQ(found[0].values, 12);
    // The range is reported in the measured times themselves, also when the judging was done on
    // spreads within rounds: for the two speeds it is 0.16 to 0.42.
    EXPECT_EQ(found[0].low, *std::min_element(values.begin(), values.end()));
    EXPECT_EQ(found[0].high, *std::max_element(values.begin(), values.end()));
    EXPECT_GT(found[0].spread, 5 * found[0].others_spread);
  }
  // The others' spread is their median, whatever the named program's own.
  std::vector<ProgramValues> programs = quiet;
  programs.push_back({"m-1", spread_values(0.14, 0.03)});
  std::vector<SelfVaryingProgram> found =
      Judge(Metric::time, LearnedLevel{}, raw).self_varying(programs);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].spread, 0.03, 1e-12);
  // The median of the other four is (0.005 + 0.006) / 2 = 0.0055. Had the named program's 0.03
  // been counted among them, the median of five would be 0.006, so this value proves that it was
  // left out.
  EXPECT_NEAR(found[0].others_spread, 0.0055, 1e-12);
}

TEST(Analysis, PairedRatiosAndVerdicts) {
  Analysis analysis =
      analyse(fixture().selection, fixture().runs, test::suite_modes(), Metric::time);
  struct Case {
    RatioKind kind;
    // cost is filled in for mode costs alone. It is part of the lookup, as one program can be the
    // numerator of both a ratio to the reference and a mode cost.
    const char *cost, *subject, *numerator;
    double median;
    stats::Verdict verdict;
  };
  const Case cases[] = {
      {RatioKind::reference, "", "fibonacci", "fibonacci-collected", 1.2, stats::Verdict::slower},
      {RatioKind::reference, "", "fibonacci", "fibonacci-uncollected", 1.0, stats::Verdict::same},
      {RatioKind::mode_cost, "collector", "fibonacci", "fibonacci-collected", 1.2,
       stats::Verdict::slower},
      {RatioKind::suite, "", "collected", "collected", 1.2, stats::Verdict::slower},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cost) + " " + c.numerator);
    const RatioSummary *ratio =
        format::find_ratio(analysis, c.kind, c.subject, c.numerator, c.cost);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->values.size(), 12u);
    EXPECT_NEAR(ratio->interval.estimate, c.median, 0.01);
    EXPECT_EQ(ratio->verdict, c.verdict);
  }
  // The widest half-width covers all ratios, so this one line confirms that the fixture's twelve
  // rounds give a narrow interval everywhere.
  EXPECT_LT(analysis.widest, 0.01);
}

TEST(Analysis, FailedProgramIsLeftOutAndNamed) {
  Fixture f = fixture();
  // The runs are stored round by round with three programs in each, starting with the warm-up
  // round 0, so index 15 is the first program of round 5. The tests that insert a run at this
  // place rely on the same layout.
  f.runs[5 * 3].measurement.outcome = Outcome::exit_status;  // round 5, collected
  f.runs[5 * 3].measurement.code = 3;
  // The last field says whether the program was built. This one has no path and no runs, and must
  // be reported by name rather than silently missing.
  f.selection.push_back(
      SelectedProgram{Program{"fibonacci-folded", "fibonacci", "folded", "1"}, "", false});
  Analysis analysis = analyse(f.selection, f.runs, test::suite_modes(), Metric::time);
  EXPECT_EQ(outcome_name(analysis.programs[0]), "exit 3");
  // One failed run discards the program's other eleven as well: its count is 0 and no ratio is
  // made with it, while the programs beside it keep all 12.
  EXPECT_EQ(analysis.programs[0].n, 0);
  EXPECT_EQ(outcome_name(analysis.programs[1]), "ok");
  EXPECT_EQ(analysis.programs[1].n, 12);
  // Summaries follow the order of the selection, so the program appended last is at index 3.
  EXPECT_EQ(outcome_name(analysis.programs[3]), "not built");
  EXPECT_EQ(format::find_ratio(analysis, RatioKind::reference, "fibonacci", "fibonacci-collected"),
            nullptr);
  std::string report = terminal_report(results_of(f), false);
  EXPECT_NE(report.find("fibonacci-collected: exit 3"), std::string::npos) << report;
  EXPECT_NE(report.find("fibonacci-folded: not built"), std::string::npos) << report;
}

// A second mode over fewer workloads: the suite scores span different workloads, named in the
// order of their first program.
TEST(Analysis, SuiteScoresNameTheirWorkloadsAndModesMeetOnSharedOnes) {
  Fixture f = fixture();
  for (const char *mode : {"collected", "reference"}) {
    std::string name = std::string("primes-") + mode;
    f.selection.push_back(SelectedProgram{Program{name, "primes", mode, "1"}, "/x/" + name, true});
    // Round 0 is the warm-up and is not counted, which leaves rounds 1 to 12, the same as
    // fibonacci's. The primes ratio is 0.4 / 0.1 = 4.
    for (int round = 0; round <= 12; round++) {
      f.runs.push_back(run(name, round, std::string(mode) == "collected" ? 0.4 : 0.1));
    }
  }
  Analysis analysis = analyse(f.selection, f.runs, test::suite_modes(), Metric::time);
  struct Case {
    RatioKind kind;
    const char *mode;
    std::vector<std::string> workloads;
    double median;
  };
  // The collected score spans both workloads: the square root of 4 × 1.2 is about 2.19.
  // Uncollected has fibonacci alone, so the two scores cannot be set side by side; the shared
  // scores restrict both modes to fibonacci and give 1.2 against 1.0.
  const Case cases[] = {
      {RatioKind::suite, "collected", {"fibonacci", "primes"}, std::sqrt(4 * 1.2)},
      {RatioKind::suite, "uncollected", {"fibonacci"}, 1.0},
      {RatioKind::shared_suite, "collected", {"fibonacci"}, 1.2},
      {RatioKind::shared_suite, "uncollected", {"fibonacci"}, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.mode);
    const RatioSummary *ratio = format::find_ratio(analysis, c.kind, c.mode, c.mode);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->workloads, c.workloads);
    EXPECT_NEAR(ratio->interval.estimate, c.median, 0.01);
  }
  Results results = results_of(f);
  // The reports below then show the very analysis whose scores were just checked.
  results.analysis = analysis;
  std::string report = terminal_report(results, false);
  // Each of the four formats must name the workloads beside the score, since 2.19 over two
  // workloads and 1.0 over one would otherwise read as comparable.
  EXPECT_NE(report.find("collected    fibonacci, primes  2.19×"), std::string::npos) << report;
  EXPECT_NE(report.find("over fibonacci"), std::string::npos) << report;
  EXPECT_NE(markdown_report(results).find("| collected | fibonacci, primes | 2.19×"),
            std::string::npos);
  EXPECT_NE(json_report(results).find("\"workloads\": [\"fibonacci\", \"primes\"]"),
            std::string::npos);
  EXPECT_NE(svg_chart(results).find("suite score, collected: fibonacci, primes"),
            std::string::npos);
}

// Past the minimum rounds, workloads run in different rounds: a suite value takes one round.
TEST(Analysis, SuiteScoresPairTheWorkloadsByRound) {
  Fixture f = fixture();
  for (const char *mode : {"collected", "reference"}) {
    std::string name = std::string("primes-") + mode;
    f.selection.push_back(SelectedProgram{Program{name, "primes", mode, "1"}, "/x/" + name, true});
    for (int round = 5; round <= 16; round++) {
      // The primes ratio equals its round number: 0.7 / 0.1 = 7 in round 7. A value paired with
      // the wrong round is therefore visibly wrong, which constant times would hide.
      f.runs.push_back(run(name, round, std::string(mode) == "collected" ? 0.1 * round : 0.1));
    }
  }
  Analysis analysis = analyse(f.selection, f.runs, test::suite_modes(), Metric::time);
  const RatioSummary *suite =
      format::find_ratio(analysis, RatioKind::suite, "collected", "collected");
  const RatioSummary *fibonacci =
      format::find_ratio(analysis, RatioKind::reference, "fibonacci", "fibonacci-collected");
  ASSERT_NE(suite, nullptr);
  ASSERT_NE(fibonacci, nullptr);
  // Fibonacci ran in rounds 1 to 12 and primes in 5 to 16. A suite value needs both, so only the
  // eight rounds they have in common appear.
  EXPECT_EQ(suite->rounds, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
  for (size_t i = 0; i < suite->values.size(); i++) {
    int round = suite->rounds[i];
    // Fibonacci's values begin with round 1, so round r is at index r - 1. For round 7 the suite
    // value is the square root of 7 times values[6].
    EXPECT_NEAR(suite->values[i], std::sqrt(round * fibonacci->values[round - 1]), 1e-12) << round;
  }
}

TEST(Analysis, SuiteScoresOverTheSameWorkloadsNeedNoSharedScore) {
  Analysis analysis =
      analyse(fixture().selection, fixture().runs, test::suite_modes(), Metric::time);
  EXPECT_EQ(format::find_ratio(analysis, RatioKind::shared_suite, "collected", "collected"),
            nullptr);
  // Both modes cover the same workloads, so a shared score would only repeat the suite score. The
  // header row then has three cells, without a column for it.
  EXPECT_EQ(report::suite_score_rows(analysis, 0.05)[0].size(), 3u);
}

TEST(Analysis, RepeatedRunsCountInNoStatisticButAreReported) {
  Fixture f = fixture();
  // A run of 90 s that timed out would spoil the program's state, its mean and its spread if it
  // counted. The repeated mark set below is what excludes it.
  RunRecord disturbed = run("fibonacci-collected", 5, 90);
  disturbed.measurement.outcome = Outcome::timeout;
  disturbed.repeated = RepeatReason::runner_stopped;
  // It goes in just before the good run of round 5, so the list holds two runs of the same program
  // and round, as it does when the runner repeats one.
  f.runs.insert(f.runs.begin() + 5 * 3, disturbed);
  Results results = results_of(f);
  EXPECT_EQ(results.analysis.programs[0].state, ProgramState::ok);
  // Still 12: the disturbed run is not added, and the run that replaced it is not dropped as a
  // duplicate.
  EXPECT_EQ(results.analysis.programs[0].n, 12);
  EXPECT_LT(results.analysis.programs[0].stddev, 0.01);
  EXPECT_LT(results.analysis.widest, 0.01);
  ASSERT_EQ(compare_runs(f.runs, f.runs, Judge(Metric::time)).size(), 3u);
  // A timeout in a counted run would list the program here as failed. As a repeated run it must
  // not, on either side of the comparison.
  EXPECT_TRUE(uncompared_programs({"fibonacci-collected"}, f.runs, f.runs, Metric::time).empty());
  for (const std::string &report : {terminal_report(results, false), markdown_report(results)}) {
    EXPECT_NE(report.find("repeated runs, not counted: 1 runner stopped\n"), std::string::npos)
        << report;
  }
  // With nothing repeated the line is left out altogether rather than shown with a zero.
  EXPECT_EQ(terminal_report(results_of(fixture()), false).find("repeated"), std::string::npos);
}

TEST(Counts, RatiosAreExactAndReportsNameTheMetric) {
  Results results = counted_results(counted());
  const RatioSummary *ratio = format::find_ratio(results.analysis, RatioKind::reference,
                                                 "fibonacci", "fibonacci-collected");
  ASSERT_NE(ratio, nullptr);
  EXPECT_TRUE(ratio->exact);
  EXPECT_DOUBLE_EQ(ratio->interval.estimate, 1.2);
  // A count has no spread, so both ends of the interval lie on the estimate. That also makes the
  // widest half-width 0 below, and no ratio can then ask for more rounds.
  EXPECT_EQ(ratio->interval.low, ratio->interval.high);
  EXPECT_EQ(ratio->verdict, stats::Verdict::slower);
  EXPECT_EQ(results.analysis.widest, 0);
  // A ratio within the 1% band around 1 is the same; any count is still shown exactly.
  EXPECT_EQ(format::find_ratio(counted_results(counted(1005000)).analysis, RatioKind::reference,
                               "fibonacci", "fibonacci-collected")
                ->verdict,
            stats::Verdict::same);

  std::string terminal = terminal_report(results, false);
  for (const char *expected :
       {"1.20 M instr  1.200× slower", "1,200,000", "Instructions per build (cachegrind)",
        "its instruction count ratios", "flags -O3 -march=native -mno-avx512f"}) {
    EXPECT_NE(terminal.find(expected), std::string::npos) << expected << "\n" << terminal;
  }
  // The reports must leave out what a counted run does not have: no bracketed interval after the
  // ratio and no peak memory section.
  EXPECT_EQ(terminal.find("1.200× ["), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("peak memory"), std::string::npos) << terminal;
  EXPECT_NE(markdown_report(results).find("Instructions per build"), std::string::npos);
  EXPECT_NE(svg_chart(results).find("Instruction count ratio"), std::string::npos);
  // The baseline's 1,000 instructions are far from the current 1,200,000, so the JSON check
  // further down can tell whether the two sides were written in the right order.
  results.comparison =
      Comparison{"baseline",
                 compare_runs(counted(1000).runs, counted().runs, Judge(Metric::instructions)),
                 {}};
  std::string json = json_report(results);
  for (const char *expected :
       {"\"metric\": \"instructions\"", "\"instructions\": 1200000", "\"exact\": true",
        "\"baseline_instructions\": 1000, \"current_instructions\": 1200000"}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(json.find("peak_kib_median"), std::string::npos);
  // The field stays in each run with a null value, while the median over the runs is absent
  // entirely.
  EXPECT_NE(json.find("\"peak_kib\": null"), std::string::npos);
}

TEST(Compare, SameResultsShowNoChangeAndDoctoredOnesASlowdown) {
  // The second argument is the ratio of fibonacci-collected to its reference. Multiplying it by
  // 1.15 slows that one program by 15% and leaves the other two as they were.
  Fixture baseline = fixture(), slower = fixture(12, 1.2 * 1.15);
  std::vector<ProgramChange> same = compare_runs(baseline.runs, baseline.runs, Judge(Metric::time));
  ASSERT_EQ(same.size(), 3u);
  for (const ProgramChange &change : same) {
    EXPECT_EQ(change.change.verdict, stats::Verdict::same) << change.program;
    EXPECT_NEAR(change.change.shift, 1, 1e-12);
  }
  // An allowed percentage of 0 still passes identical results: the gate needs a verdict of slower,
  // not merely a shift that is not below 1.
  EXPECT_FALSE(regressed(same, 0));

  std::vector<ProgramChange> changes =
      compare_runs(baseline.runs, slower.runs, Judge(Metric::time));
  EXPECT_EQ(changes[0].program, "fibonacci-collected");
  EXPECT_EQ(changes[0].change.verdict, stats::Verdict::slower);
  EXPECT_NEAR(changes[0].change.shift, 1.15, 0.005);
  EXPECT_LT(changes[0].change.before.high, changes[0].change.after.low);
  EXPECT_EQ(changes[1].change.verdict, stats::Verdict::same);
  // The 15% slowdown lies between the two limits, so the gate fails at 10 and passes at 20.
  EXPECT_TRUE(regressed(changes, 10));
  EXPECT_FALSE(regressed(changes, 20));
}

TEST(Compare, ProgramsWithoutRunsToCompareAreNamedWithWhy) {
  Fixture both = fixture(3);
  std::vector<RunRecord> baseline = both.runs, current = both.runs;
  // The two sides are given different gaps: the baseline loses one program and has a timeout in
  // another, and the current side loses a third. The unchanged runs in `both` stay available as a
  // complete side.
  std::erase_if(baseline, [](const RunRecord &r) { return r.program == "fibonacci-collected"; });
  std::erase_if(current, [](const RunRecord &r) { return r.program == "fibonacci-reference"; });
  for (RunRecord &r : baseline) {
    if (r.program == "fibonacci-uncollected" && r.round == 2)
      r.measurement.outcome = Outcome::timeout;
  }
  std::vector<RunRecord> warmup_only;
  for (const RunRecord &r : both.runs) {
    // Warm-up runs are those of round 0. They show that the program was there but give nothing to
    // compare, which is a different reason from being absent.
    if (r.round == 0) warmup_only.push_back(r);
  }
  struct Case {
    const char *name;
    const std::vector<RunRecord> &baseline, &current;
    std::vector<std::string> uncompared;
  };
  // fibonacci-folded is in neither side's runs, and the baseline is the side named. The last case
  // uses the baseline with gaps as the current run, so the same defects must now be worded for
  // this run.
  const Case cases[] = {
      {"same runs", both.runs, both.runs, {"fibonacci-folded: absent from the baseline"}},
      {"gaps",
       baseline,
       current,
       {"fibonacci-collected: absent from the baseline",
        "fibonacci-uncollected: failed in the baseline",
        "fibonacci-reference: absent from this run", "fibonacci-folded: absent from the baseline"}},
      {"baseline of warm-up runs",
       warmup_only,
       both.runs,
       {"fibonacci-collected: no timed runs in the baseline",
        "fibonacci-uncollected: no timed runs in the baseline",
        "fibonacci-reference: no timed runs in the baseline",
        "fibonacci-folded: absent from the baseline"}},
      {"this run failed",
       both.runs,
       baseline,
       {"fibonacci-collected: absent from this run", "fibonacci-uncollected: failed in this run",
        "fibonacci-folded: absent from the baseline"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> programs{"fibonacci-collected", "fibonacci-uncollected",
                                      "fibonacci-reference", "fibonacci-folded"};
    std::vector<std::string> got;
    for (const UncomparedProgram &u :
         uncompared_programs(programs, c.baseline, c.current, Metric::time)) {
      got.push_back(u.program + ": " + gap_name(u.gap));
    }
    EXPECT_EQ(got, c.uncompared);
    // Each program asked about is either compared or named with a reason, not both and not
    // neither. With the same runs on both sides that is 3 + 1 = 4.
    EXPECT_EQ(compare_runs(c.baseline, c.current, Judge(Metric::time)).size() + got.size(),
              programs.size());
  }
}

// Runs of one program, one per round, with a probe each: a spell of slow runs takes slow_factor
// times as long and shows a probe 30% above the fast level.
std::vector<RunRecord> probed_runs(int rounds, double fast_s, std::pair<int, int> slow_spell,
                                   double slow_factor, bool probed = true) {
  std::vector<RunRecord> runs;
  for (int round = 1; round <= rounds; round++) {
    // The spell's end is not part of it: {4, 13} slows rounds 4 to 12, nine runs, and {0, 0} slows
    // none. This differs from Spell above, whose last round is included.
    bool slow = round >= slow_spell.first && round < slow_spell.second;
    double jitter = 1 + 0.002 * ((round * 7) % 5 - 2);
    RunRecord record;
    record.program = "p";
    record.round = round;
    record.measurement.wall_s = fast_s * jitter * (slow ? slow_factor : 1);
    // Here the probe is jittered too, between 0.996 and 1.004 of 2 ms, or of 2.6 ms in a slow
    // round. No CPU is set, so the runs count as not pinned and share one order of probes.
    if (probed) record.probe_s = 0.002 * (slow ? 1.3 : 1) * jitter;
    runs.push_back(record);
  }
  return runs;
}

// The same runs with every value from round `from` on scaled by factor: a drift that the probes
// do not see when factor stays within the fast threshold.
std::vector<RunRecord> drifted(std::vector<RunRecord> runs, int from, double factor) {
  for (RunRecord &record : runs) {
    // The probes are left as they are, so the states do not change: the drift appears in the wall
    // times alone.
    if (record.round >= from) record.measurement.wall_s *= factor;
  }
  return runs;
}

// --compare judges each program by the two sides' own estimates, made from the fast-state runs
// when both sides have probes: a slow spell in one run or a drift inside the fast state is no
// step, a real change in the fast state is one, and fewer than 6 fast runs a side cannot tell.
TEST(Compare, ProgramsAreJudgedByEachSidesEstimate) {
  // The level is the smallest probe the jitter produces, 2 ms × 0.996 = 1.992 ms, and the
  // threshold comes to about 2.15 ms. Fast probes reach 2.008 ms and slow ones start near 2.59 ms,
  // so each run's state is clear.
  const double threshold = stats::fast_threshold(0.002 * 0.996, JudgeRules{}.fast_margin);
  struct Case {
    std::string name;
    std::vector<RunRecord> baseline, current;
    double threshold_s;
    stats::Verdict verdict;
    bool fast_state;
  };
  const std::pair<int, int> none{0, 0};
  // A whole run without a spell, used as one side in most cases. With the empty spell the slow
  // factor of 1 has no effect.
  const std::vector<RunRecord> steady = probed_runs(16, 1, none, 1);
  // Of 16 runs, a spell of {1, 11} leaves 6 fast ones, enough for a verdict, and {1, 12} leaves 5,
  // which are not. When one side has no probes or there is no threshold, both sides use all their
  // runs, so a side that is slow throughout is then judged slower.
  const Case cases[] = {
      {"a slow spell in this run", steady, probed_runs(16, 1, {4, 13}, 1.3), threshold,
       stats::Verdict::same, true},
      {"a slow spell in the baseline", probed_runs(16, 1, {3, 10}, 1.4), steady, threshold,
       stats::Verdict::same, true},
      {"a 3% drift in the second half of this run", steady, drifted(steady, 9, 1.03), threshold,
       stats::Verdict::same, true},
      {"10% slower in the fast state", probed_runs(16, 1, {4, 13}, 1.3),
       probed_runs(16, 1.1, {8, 13}, 1.3), threshold, stats::Verdict::slower, true},
      {"10% faster in the fast state", steady, probed_runs(16, 0.9, {2, 6}, 1.3), threshold,
       stats::Verdict::faster, true},
      {"10% slower, 6 fast runs in this run", steady, probed_runs(16, 1.1, {1, 11}, 1.3), threshold,
       stats::Verdict::slower, true},
      {"10% slower, 5 fast runs in this run", steady, probed_runs(16, 1.1, {1, 12}, 1.3), threshold,
       stats::Verdict::inconclusive, true},
      {"5 fast runs in the baseline", probed_runs(16, 1, {1, 12}, 1.3), steady, threshold,
       stats::Verdict::inconclusive, true},
      {"no fast run at all", steady, probed_runs(16, 1, {1, 17}, 1.3), threshold,
       stats::Verdict::inconclusive, true},
      {"no probes in the baseline: every run", probed_runs(16, 1, none, 1, false),
       probed_runs(16, 1, {1, 17}, 1.3), threshold, stats::Verdict::slower, false},
      {"no threshold: every run", steady, probed_runs(16, 1, {1, 17}, 1.3), NAN,
       stats::Verdict::slower, false},
      {"no probes, a slow spell in half the run", probed_runs(16, 1, none, 1, false),
       probed_runs(16, 1, {4, 13}, 1.3, false), threshold, stats::Verdict::same, false},
      {"no probes, 5 runs a side", probed_runs(5, 1, none, 1, false),
       probed_runs(5, 1.5, none, 1, false), threshold, stats::Verdict::inconclusive, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The threshold alone marks the comparison as probed: NaN is not finite and switches the
    // fast-state rule off, though the runs still carry their probes.
    const StateSummary state{.probed = std::isfinite(c.threshold_s), .threshold_s = c.threshold_s};
    std::vector<ProgramChange> changes =
        compare_runs(c.baseline, c.current, Judge(Metric::time), state);
    ASSERT_EQ(changes.size(), 1u);
    const EstimateChange &change = changes[0].change;
    // Comparing the names rather than the enum values makes a failure print the two verdicts as
    // words.
    EXPECT_EQ(std::string(change_verdict_name(change.verdict)), change_verdict_name(c.verdict));
    EXPECT_EQ(changes[0].fast_state, c.fast_state);
    // An inconclusive program is reported as too few to tell and does not count as a regression,
    // so the gate result must be read together with this list.
    EXPECT_EQ(too_few_to_tell(changes).size(), c.verdict == stats::Verdict::inconclusive ? 1u : 0u);
    EXPECT_EQ(regressed(changes, 5), c.verdict == stats::Verdict::slower);
  }
}

// Two estimates step only when their intervals are disjoint and the shift is beyond the band; a
// side that is state-limited or unbounded cannot tell, and counts step on any move.
TEST(Compare, EstimatesStepWhenDisjointAndBeyondTheBand) {
  // Its upper end of 0.505 is what the other side's lower end must clear. The flags after the
  // interval in an Estimate are state-limited and then exact.
  const stats::Interval tight{0.5, 0.495, 0.505, 0.96};
  struct Case {
    std::string name;
    Estimate before, after;
    Metric metric;
    stats::Verdict verdict;
  };
  // Two conditions must hold together. 0.5 to 0.53 overlaps the tight interval, so a 3% shift is
  // no step. 0.499 to 0.5002 and 0.5031 to 0.504 are disjoint, but the shift of 0.7% is within the
  // band. Exact counts skip both: 1.2012 / 1.2 is only 0.1% and still a step.
  const Case cases[] = {
      {"overlapping, 3% apart",
       {tight},
       {{0.515, 0.5, 0.53, 0.96}},
       Metric::time,
       stats::Verdict::same},
      {"disjoint, 10% slower",
       {tight},
       {{0.55, 0.54, 0.56, 0.96}},
       Metric::time,
       stats::Verdict::slower},
      {"disjoint, 10% faster",
       {tight},
       {{0.45, 0.44, 0.46, 0.96}},
       Metric::time,
       stats::Verdict::faster},
      {"disjoint, within the band",
       {{0.5, 0.499, 0.5002, 0.96}},
       {{0.5035, 0.5031, 0.504, 0.96}},
       Metric::time,
       stats::Verdict::same},
      {"a state-limited side",
       {tight, true},
       {{0.55, 0.54, 0.56, 0.96}},
       Metric::time,
       stats::Verdict::inconclusive},
      {"an unbounded side",
       {tight},
       {{0.55, -INFINITY, INFINITY, 0}},
       Metric::time,
       stats::Verdict::inconclusive},
      {"counts, a tenth of a percent",
       {{1.2, 1.2, 1.2, 1}, false, true},
       {{1.2012, 1.2012, 1.2012, 1}, false, true},
       Metric::instructions,
       stats::Verdict::slower},
      {"counts, equal",
       {{1.2, 1.2, 1.2, 1}, false, true},
       {{1.2, 1.2, 1.2, 1}, false, true},
       Metric::instructions,
       stats::Verdict::same},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EstimateChange change = Judge(c.metric).change(c.before, c.after);
    EXPECT_EQ(std::string(change_verdict_name(change.verdict)), change_verdict_name(c.verdict));
    // The shift is always after over before, whatever the verdict, so an inconclusive change still
    // shows how far the estimates moved.
    EXPECT_DOUBLE_EQ(change.shift, c.after.interval.estimate / c.before.interval.estimate);
  }
}

TEST(Counts, AnyChangeIsRealAndTheGateFailsBeyondThePercentage) {
  struct Case {
    std::uint64_t now;
    stats::Verdict verdict;
    bool fails_at_0, fails_at_5;
  };
  // Five percent above 1,200,000 is 1,260,000. One instruction less than that passes the 5% gate
  // and one more fails it, while at 0% a single added instruction is enough. Fewer instructions
  // pass both.
  const Case cases[] = {
      {1200000, stats::Verdict::same, false, false},
      {1200001, stats::Verdict::slower, true, false},
      {1259999, stats::Verdict::slower, true, false},
      {1260001, stats::Verdict::slower, true, true},
      {1100000, stats::Verdict::faster, false, false},
  };
  Counted baseline = counted();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.now);
    std::vector<ProgramChange> changes =
        compare_runs(baseline.runs, counted(c.now).runs, Judge(Metric::instructions));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].program, "fibonacci-collected");
    EXPECT_EQ(changes[0].change.verdict, c.verdict);
    // The second program was not touched, so it must stay the same even though the first one's
    // count moved.
    EXPECT_EQ(changes[1].change.verdict, stats::Verdict::same);
    EXPECT_DOUBLE_EQ(changes[0].change.shift, c.now / 1200000.0);
    EXPECT_EQ(regressed(changes, 0), c.fails_at_0);
    EXPECT_EQ(regressed(changes, 5), c.fails_at_5);
  }
  std::vector<report::Row> rows = report::change_rows(
      compare_runs(baseline.runs, counted(1260001).runs, Judge(Metric::instructions)),
      Metric::instructions);
  std::vector<std::string> header, collected;
  // Row 0 is the header and row 1 the first program. Collecting the texts lets the whole row be
  // compared at once; at() turns a missing row or cell into a test failure rather than an invalid
  // read.
  for (const report::Cell &cell : rows.at(0)) header.push_back(cell.text);
  for (const report::Cell &cell : rows.at(1)) collected.push_back(cell.text);
  EXPECT_EQ(header.at(5), "count ratio");
  // One instruction beyond 5% is 5.00008%, which rounds to the +5.000% shown, so the table can
  // print the limit itself for a count that fails the gate. The interval and spread have no
  // meaning for counts.
  EXPECT_EQ(collected,
            (std::vector<std::string>{"fibonacci-collected", "1 / 1", "1,200,000", "1,260,001",
                                      "+5.000%", "1.05000×", "slower", "-"}));
  EXPECT_EQ(rows.at(1).at(6).tone, Tone::worse);
}

// The parts named for a difference: those moving with the total, largest first, until they make
// up 90% of it; parts moving against it come last and can make the named ones pass 100%.
TEST(PartDifferences, TheNamedPartsMakeUpNinetyPercentOfTheTotal) {
  struct Case {
    const char *name;
    std::vector<PartCount> first, second;
    std::vector<std::string> order;
    size_t named;
  };
  // In the first case the differences are 700, 250 and 50 of 1,000: 700 is short of 900 and 950 is
  // enough, so two are named. In the second growth gives +1,000 against a total of +100 and is
  // enough alone, while program at -800 and checks at -100 move against it and come last.
  const Case cases[] = {
      {"two parts grow",
       {{"checks", 700}, {"access", 250}, {"program", 1000}, {"other", 5}},
       {{"checks", 0}, {"access", 0}, {"program", 950}, {"other", 5}},
       {"checks", "access", "program", "other"},
       2},
      {"one part against",
       {{"program", 100}, {"growth", 1000}, {"checks", 0}},
       {{"program", 900}, {"growth", 0}, {"checks", 100}},
       {"growth", "program", "checks"},
       1},
      {"a shrinking total",
       {{"program", 500}, {"checks", 0}, {"access", 10}},
       {{"program", 400}, {"checks", 300}, {"access", 0}},
       {"checks", "program", "access"},
       1},
      {"parts of other families",
       {{"bounds checks", 60}, {"program", 40}},
       {{"frame", 10}, {"program", 10}},
       {"bounds checks", "program", "frame"},
       2},
      {"no difference", {{"program", 7}}, {{"program", 7}}, {"program"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Parts are matched by name, and a part found on one side alone counts as 0 on the other:
    // frame, with 10 instructions on the second side, gives -10.
    std::vector<PartDifference> differences = part_differences(c.first, c.second);
    std::vector<std::string> order;
    double total = 0;
    for (const PartDifference &d : differences) {
      order.push_back(d.part);
      total += d.instructions;
    }
    EXPECT_EQ(order, c.order);
    // With no difference at all the total is 0, and one part is still named rather than none.
    EXPECT_EQ(parts_making_up(differences, 0.9), c.named);
    double sum_first = 0, sum_second = 0;
    for (const PartCount &p : c.first) sum_first += static_cast<double>(p.instructions);
    for (const PartCount &p : c.second) sum_second += static_cast<double>(p.instructions);
    // The differences must add up to the difference of the totals, so no part is lost or counted
    // twice. The counts are small whole numbers, which a double holds exactly, so equality can be
    // asked for.
    EXPECT_EQ(total, sum_first - sum_second);
  }
}

}  // namespace
}  // namespace zel
