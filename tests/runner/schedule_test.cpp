#include "schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/two_builds.h"

namespace zel {
namespace {

using test::sided_selection;

// Returns scripted wall times and advances a clock of its own by them, so budgets are exact.
class FakeExecutor : public Executor {
 public:
  Measurement run(const SelectedProgram &selected) override {
    Measurement measurement;
    auto wall = walls.find(selected.program.name);
    measurement.wall_s = wall == walls.end() ? 1 : wall->second;
    auto failure = failures.find(selected.program.name);
    if (failure != failures.end() && runs_of(selected.program.name) == failure->second) {
      measurement.outcome = Outcome::exit_status;
      measurement.code = 3;
    }
    if (order.size() > 10000) throw std::runtime_error("the schedule does not end");
    auto stop = stopped.find(selected.program.name);
    if (always_stopped.count(selected.program.name) != 0 ||
        (stop != stopped.end() && runs_of(selected.program.name) == stop->second)) {
      measurement.runner_stopped = true;
      measurement.outcome = Outcome::timeout;  // a stopped run may look like any failure
    }
    order.push_back(selected.program.name);
    clock += measurement.wall_s;
    return measurement;
  }

  int runs_of(const std::string &name) const {
    return static_cast<int>(std::count(order.begin(), order.end(), name));
  }

  std::map<std::string, int> failures;   // program -> the run (from 0) that fails
  std::map<std::string, int> stopped;    // program -> the run during which the runner stopped
  std::set<std::string> always_stopped;  // programs during every run of which it stopped
  std::map<std::string, double> walls;   // program -> the seconds each of its runs takes; else 1
  std::vector<std::string> order;
  double clock = 0;
};

// A fake of timed runs: each run's probe takes a thousandth of a second for every run before it,
// and a run must follow its own probe.
class ProbingExecutor : public FakeExecutor {
 public:
  std::optional<double> probe(const SelectedProgram &) override {
    if (probed) throw std::logic_error("two probes before one run");
    probed = true;
    double probe_s = 0.001 * (order.size() + 1);
    clock += probe_s;
    return probe_s;
  }

  Measurement run(const SelectedProgram &selected) override {
    if (!probed) throw std::logic_error("a run without its probe");
    probed = false;
    return FakeExecutor::run(selected);
  }

  bool probed = false;
};

// A fake machine whose two CPUs swap speeds at a time of its clock. Following, it takes the fastest
// of probes scripted from the speeds before each block, 4 ms of its clock a choice; otherwise it
// keeps its CPU.
class FollowingExecutor : public FakeExecutor {
 public:
  std::optional<CpuChoice> follow_fast_cpu() override {
    if (!following) return std::nullopt;
    if (clock >= none_left_at) return CpuChoice{-1, 0.004};
    bool swapped = clock >= swap_at;
    // The lowest probe counts: CPU 1 before the swap has the lower median but not the lowest.
    std::vector<CpuProbe> probes{{0, {swapped ? 0.0031 : 0.0021, swapped ? 0.0029 : 0.0030}},
                                 {1, {swapped ? 0.0019 : 0.0023, swapped ? 0.0022 : 0.0024}}};
    choices.push_back({order.size(), clock});
    chosen = fastest_cpu(probes);
    clock += 0.004;
    return CpuChoice{chosen, 0.004};
  }

  std::optional<int> cpu(const SelectedProgram &) override {
    if (chosen < 0) return std::nullopt;
    return chosen;
  }

  struct Choice {
    size_t runs_before;
    double clock;
  };
  bool following = false;
  double swap_at = 0;
  double none_left_at = 1e9;  // from then on every followed CPU is withdrawn
  int chosen = -1;            // the CPU the runs are pinned to; -1: none
  std::vector<Choice> choices;
};

// Programs named "<workload>-<anything>" belong to that workload.
std::vector<SelectedProgram> selection(const std::vector<std::string> &names, bool built = true) {
  std::vector<SelectedProgram> result;
  for (const std::string &name : names) {
    std::string workload = name.substr(0, name.find('-'));
    result.push_back(
        SelectedProgram{Program{name, workload, "collected", "1"}, "/none/" + name, built});
  }
  return result;
}

// Every program stays wanted while the widest interval is wider than the target.
ScheduleResult schedule(FakeExecutor &executor, const std::vector<SelectedProgram> &programs,
                        ScheduleSettings settings, double widest = 0) {
  std::vector<std::string> everyone;
  if (widest > settings.target_half_width) {
    for (const SelectedProgram &selected : programs) everyone.push_back(selected.program.name);
  }
  ScheduleHooks hooks{.precision =
                          [=](const std::vector<RunRecord> &) {
                            return Precision{widest, everyone};
                          },
                      .now = [&] { return executor.clock; }};
  return run_schedule(programs, executor, settings, hooks);
}

std::vector<std::vector<std::string>> rounds_of(const ScheduleResult &result) {
  std::vector<std::vector<std::string>> rounds(result.rounds + 1);
  for (const RunRecord &record : result.runs) rounds[record.round].push_back(record.program);
  return rounds;
}

TEST(Schedule, EveryProgramOncePerRoundAfterTheWarmUp) {
  FakeExecutor executor;
  ScheduleResult result = schedule(
      executor, selection({"a", "b", "c", "d"}),
      ScheduleSettings{
          .warmup = 2, .min_rounds = 5, .budget_s = 0, .target_half_width = 0.01, .seed = 7});
  EXPECT_EQ(result.rounds, 5);
  ASSERT_EQ(result.runs.size(), 4u * (2 + 5));
  for (int round = 0; round <= 5; round++) {
    std::vector<std::string> names;
    for (const RunRecord &record : result.runs) {
      if (record.round == round) names.push_back(record.program);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"a", "b", "c", "d"};
    if (round == 0) expected = {"a", "a", "b", "b", "c", "c", "d", "d"};
    EXPECT_EQ(names, expected) << "round " << round;
  }
  EXPECT_TRUE(std::all_of(result.runs.begin(), result.runs.begin() + 8,
                          [](const RunRecord &record) { return record.round == 0; }));
}

TEST(Schedule, OrderRepeatsForTheSameSeed) {
  auto orders = [](std::uint64_t seed) {
    FakeExecutor executor;
    schedule(
        executor, selection({"a", "b", "c", "d", "e", "f"}),
        ScheduleSettings{
            .warmup = 0, .min_rounds = 8, .budget_s = 0, .target_half_width = 0.01, .seed = seed});
    return executor.order;
  };
  EXPECT_EQ(orders(11), orders(11));
  EXPECT_NE(orders(11), orders(12));
}

TEST(Schedule, AWorkloadsProgramsRunSideBySideInEveryRound) {
  FakeExecutor executor;
  ScheduleResult result = schedule(
      executor, selection({"m-1", "p-1", "m-2", "f-1", "p-2", "m-3", "f-2", "p-3"}),
      ScheduleSettings{
          .warmup = 1, .min_rounds = 12, .budget_s = 0, .target_half_width = 0.01, .seed = 5});
  // The warm-up too, its blocks and their programs in manifest order.
  EXPECT_EQ(rounds_of(result)[0],
            (std::vector<std::string>{"m-1", "m-2", "m-3", "p-1", "p-2", "p-3", "f-1", "f-2"}));
  std::set<std::vector<std::string>> distinct;
  for (const std::vector<std::string> &round : rounds_of(result)) {
    std::string workloads;
    for (const std::string &name : round) {
      if (workloads.empty() || workloads.back() != name[0]) workloads += name[0];
    }
    EXPECT_EQ(workloads.size(), 3u) << workloads;
    distinct.insert(round);
  }
  EXPECT_GT(distinct.size(), 6u);  // the orders are drawn, not fixed
}

TEST(Schedule, PastTheMinimumOnlyWantedProgramsRun) {
  // The hook wants a and b for two more rounds, then only c, then nothing: that is the end.
  FakeExecutor executor;
  ScheduleHooks hooks{.precision =
                          [&](const std::vector<RunRecord> &runs) {
                            size_t rounds = runs.back().round;
                            if (rounds < 4) return Precision{0.05, {"a-x", "b-x", "gone"}};
                            if (rounds < 5) return Precision{0.05, {"c-x"}};
                            return Precision{0.001, {}};
                          },
                      .now = [&] { return executor.clock; }};
  ScheduleResult result = run_schedule(
      selection({"a-x", "b-x", "c-x"}), executor,
      ScheduleSettings{
          .warmup = 0, .min_rounds = 2, .budget_s = 100, .target_half_width = 0.01, .seed = 1},
      hooks);
  std::vector<std::vector<std::string>> rounds = rounds_of(result);
  ASSERT_EQ(rounds.size(), 6u);
  for (auto &round : rounds) std::sort(round.begin(), round.end());
  const std::vector<std::string> all{"a-x", "b-x", "c-x"}, pair{"a-x", "b-x"}, one{"c-x"};
  EXPECT_EQ(rounds[1], all);
  EXPECT_EQ(rounds[2], all);
  EXPECT_EQ(rounds[3], pair);
  EXPECT_EQ(rounds[4], pair);
  EXPECT_EQ(rounds[5], one);
}

// Past the minimum the hook wants a alone until round 7, then nothing. Every sweep_every-th round
// past the minimum runs b too, but not once nothing is wanted: that is still the end.
TEST(Schedule, SweepRoundsRunEveryProgramWhileSomeAreWanted) {
  struct Case {
    int sweep_every;
    std::vector<int> rounds_with_b;
  };
  const Case cases[] = {
      {0, {1, 2}},
      {2, {1, 2, 4, 6}},
      {3, {1, 2, 5}},
      {6, {1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "sweep every " << c.sweep_every);
    FakeExecutor executor;
    ScheduleHooks hooks{.precision =
                            [&](const std::vector<RunRecord> &runs) {
                              return runs.back().round < 7 ? Precision{0.05, {"a-x"}}
                                                           : Precision{0.001, {}};
                            },
                        .now = [&] { return executor.clock; }};
    ScheduleSettings settings{
        .warmup = 0, .min_rounds = 2, .budget_s = 100, .target_half_width = 0.01, .seed = 1};
    settings.sweep_every = c.sweep_every;
    ScheduleResult result = run_schedule(selection({"a-x", "b-x"}), executor, settings, hooks);
    EXPECT_EQ(result.rounds, 7);
    std::vector<int> rounds_with_b;
    for (const RunRecord &record : result.runs) {
      if (record.program == "b-x") rounds_with_b.push_back(record.round);
    }
    EXPECT_EQ(rounds_with_b, c.rounds_with_b);
  }
}

TEST(Schedule, StopsAtTheMinimumOnceIntervalsAreTightElseAtTheBudget) {
  struct Case {
    double widest, budget;
    int rounds;
  };
  // Two programs of 1 s each: a round takes 2 s and the warm-up 2 s.
  const Case cases[] = {
      {0.005, 100, 10},  // tight: no round past the minimum
      {0.05, 30, 14},    // loose: rounds until the next would end past 30 s
      {0.05, 0, 10},     // the minimum always runs
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "widest " << c.widest << ", budget " << c.budget);
    FakeExecutor executor;
    ScheduleResult result = schedule(executor, selection({"a", "b"}),
                                     ScheduleSettings{.warmup = 1,
                                                      .min_rounds = 10,
                                                      .budget_s = c.budget,
                                                      .target_half_width = 0.01,
                                                      .seed = 1},
                                     c.widest);
    EXPECT_EQ(result.rounds, c.rounds);
    EXPECT_LE(executor.clock, std::max(c.budget, 22.0));
  }
}

// The minimum shrinks to the rounds that fit half the budget by the first time of each program,
// never below the fewest the caller allows nor above the minimum asked for; with tight intervals
// the rounds stop there.
TEST(Schedule, MinimumRoundsShrinkToHalfTheBudgetOnASlowMachine) {
  struct Case {
    const char *name;
    double wall_s;  // each of the two programs' runs
    int warmup, min_rounds, fewest;
    double budget;
    int rounds;
  };
  const Case cases[] = {
      {"fast: 10 rounds of 2 s fit in 45 s", 1, 1, 10, 6, 90, 10},
      {"slow: 7 rounds of 6 s fit", 3, 1, 10, 6, 90, 7},
      {"slower: no more than the fewest", 10, 1, 10, 6, 90, 6},
      {"no budget", 1, 1, 10, 6, 0, 6},
      {"no warm-up: fitted by the first round", 3, 0, 10, 6, 90, 7},
      {"the fewest at the minimum: never shrinks", 10, 1, 10, 10, 0, 10},
      {"the fewest above the minimum: the minimum", 1, 1, 3, 6, 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeExecutor executor;
    executor.walls = {{"a", c.wall_s}, {"b", c.wall_s}};
    ScheduleResult result = schedule(executor, selection({"a", "b"}),
                                     ScheduleSettings{.warmup = c.warmup,
                                                      .min_rounds = c.min_rounds,
                                                      .fewest_min_rounds = c.fewest,
                                                      .budget_s = c.budget,
                                                      .target_half_width = 0.01,
                                                      .seed = 1});
    EXPECT_EQ(result.min_rounds, c.rounds);
    EXPECT_EQ(result.rounds, c.rounds);
    EXPECT_EQ(executor.runs_of("a"), c.warmup + c.rounds);
  }
}

TEST(Schedule, FailedAndUnbuiltProgramsAreNotRunAgain) {
  FakeExecutor executor;
  executor.failures = {{"warm-up failure", 0}, {"third-run failure", 2}};
  std::vector<SelectedProgram> programs =
      selection({"steady", "warm-up failure", "third-run failure"});
  std::vector<SelectedProgram> unbuilt = selection({"unbuilt"}, false);
  programs.push_back(unbuilt.front());
  ScheduleResult result = schedule(
      executor, programs,
      ScheduleSettings{
          .warmup = 1, .min_rounds = 4, .budget_s = 0, .target_half_width = 0.01, .seed = 3});
  EXPECT_EQ(executor.runs_of("steady"), 5);
  EXPECT_EQ(executor.runs_of("warm-up failure"), 1);
  EXPECT_EQ(executor.runs_of("third-run failure"), 3);
  EXPECT_EQ(executor.runs_of("unbuilt"), 0);
}

TEST(Schedule, RunDisturbedByAStoppedRunnerIsKeptAndRunAgainInItsPlace) {
  FakeExecutor executor;
  executor.stopped = {{"b", 0}, {"c", 2}};  // b's warm-up run, c's run in round 2
  ScheduleResult result = schedule(
      executor, selection({"a", "b", "c"}),
      ScheduleSettings{
          .warmup = 1, .min_rounds = 3, .budget_s = 0, .target_half_width = 0.01, .seed = 4});
  EXPECT_EQ(result.rounds, 3);
  EXPECT_EQ(executor.runs_of("a"), 4);
  EXPECT_EQ(executor.runs_of("b"), 5);
  EXPECT_EQ(executor.runs_of("c"), 5);
  std::vector<std::pair<std::string, int>> repeated;
  for (size_t i = 0; i < result.runs.size(); i++) {
    const RunRecord &record = result.runs[i];
    if (record.repeated == RepeatReason::none) continue;
    EXPECT_EQ(record.repeated, RepeatReason::runner_stopped);
    repeated.emplace_back(record.program, record.round);
    ASSERT_LT(i + 1, result.runs.size());
    const RunRecord &again = result.runs[i + 1];
    EXPECT_EQ(again.program, record.program);
    EXPECT_EQ(again.round, record.round);
    EXPECT_EQ(again.position, record.position);
    EXPECT_EQ(again.repeated, RepeatReason::none);
    EXPECT_EQ(again.measurement.outcome, Outcome::ok);
  }
  EXPECT_EQ(repeated, (std::vector<std::pair<std::string, int>>{{"b", 0}, {"c", 2}}));
}

TEST(Schedule, RepeatsOfADisturbedRunAreCappedAndEndWithinTheBudget) {
  // The runner stops during every run of the one program, which takes 1 s: a warm-up and two
  // rounds, each place run 1 + max_repeats times, always; past the minimum, repeats and rounds
  // only while they end within the budget.
  struct Case {
    double budget;
    int runs, given_up;
  };
  const Case cases[] = {
      {0, 3 * (1 + max_repeats), 3},
      {14, 3 * (1 + max_repeats) + 2, 4},  // round 3 starts at 12 s: one repeat fits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget);
    FakeExecutor executor;
    executor.always_stopped = {"b"};
    ScheduleResult result = schedule(executor, selection({"b"}),
                                     ScheduleSettings{.warmup = 1,
                                                      .min_rounds = 2,
                                                      .budget_s = c.budget,
                                                      .target_half_width = 0.01,
                                                      .seed = 2},
                                     0.05);
    EXPECT_EQ(executor.runs_of("b"), c.runs);
    ASSERT_EQ(result.runs.size(), executor.order.size());  // every run is kept
    std::map<RepeatReason, int> reasons;
    for (const RunRecord &record : result.runs) reasons[record.repeated]++;
    EXPECT_EQ(reasons[RepeatReason::given_up], c.given_up);
    EXPECT_EQ(reasons[RepeatReason::runner_stopped], c.runs - c.given_up);
    EXPECT_EQ(reasons[RepeatReason::none], 0);
  }
}

TEST(Schedule, EveryTimedRunHasItsOwnProbeTimeAndCountedRunsNone) {
  // Warm-up, rounds and a run the stopped runner disturbed, with and without a probe.
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "timed" : "counted");
    ProbingExecutor probing;
    FakeExecutor counting;
    FakeExecutor &executor = timed ? probing : counting;
    executor.stopped = {{"b", 1}};
    ScheduleResult result = schedule(
        executor, selection({"a", "b", "c"}),
        ScheduleSettings{
            .warmup = 1, .min_rounds = 3, .budget_s = 0, .target_half_width = 0.01, .seed = 8});
    ASSERT_EQ(result.runs.size(), 3u * 4 + 1);
    for (size_t i = 0; i < result.runs.size(); i++) {
      std::optional<double> expected;
      if (timed) expected = 0.001 * (i + 1);
      EXPECT_EQ(result.runs[i].probe_s, expected) << "run " << i;
    }
    // The probes are the runner's own time, but not its overhead: that is reported on its own.
    EXPECT_DOUBLE_EQ(result.overhead_s, 0);
  }
}

TEST(Schedule, EachWorkloadsBlockRunsOnTheCpuFastestJustBeforeIt) {
  struct Case {
    const char *what;
    bool following;
    int pinned;  // -1: none
  };
  const Case cases[] = {
      {"following", true, -1}, {"pinned (--pin)", false, 1}, {"not pinned", false, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FollowingExecutor executor;
    executor.following = c.following;
    executor.chosen = c.pinned;
    executor.swap_at = 11;  // the runs take a second each
    ScheduleResult result = schedule(
        executor, selection({"m-1", "p-1", "m-2", "f-1", "p-2"}),
        ScheduleSettings{
            .warmup = 1, .min_rounds = 4, .budget_s = 0, .target_half_width = 0.01, .seed = 3});
    ASSERT_EQ(result.runs.size(), 5u * 5);
    if (!c.following) {
      EXPECT_TRUE(executor.choices.empty());
      EXPECT_TRUE(result.blocks_on.empty());
      for (const RunRecord &run : result.runs) {
        EXPECT_EQ(run.cpu, c.pinned < 0 ? std::nullopt : std::optional<int>(c.pinned));
      }
      continue;
    }
    // A choice before the first run of every workload's block in every round, warm-up included,
    // and none within a block; each block runs on the CPU fastest at its choice.
    std::vector<size_t> block_starts, choices;
    for (size_t i = 0; i < result.runs.size(); i++) {
      const RunRecord &run = result.runs[i];
      if (i == 0 || run.round != result.runs[i - 1].round ||
          run.program[0] != result.runs[i - 1].program[0]) {
        block_starts.push_back(i);
      }
    }
    std::map<int, int> blocks_on;
    for (size_t j = 0; j < executor.choices.size(); j++) {
      const FollowingExecutor::Choice &choice = executor.choices[j];
      choices.push_back(choice.runs_before);
      int fast = choice.clock >= executor.swap_at ? 1 : 0;
      blocks_on[fast]++;
      size_t end = j + 1 < executor.choices.size() ? executor.choices[j + 1].runs_before
                                                   : result.runs.size();
      for (size_t i = choice.runs_before; i < end; i++) {
        EXPECT_EQ(result.runs[i].cpu, fast) << "run " << i;
      }
    }
    EXPECT_EQ(choices, block_starts);
    EXPECT_EQ(result.blocks_on, blocks_on);
    EXPECT_EQ(blocks_on.size(), 2u) << "the swap falls within the run";
    // The choosing probes are reported on their own, not as the runner's overhead.
    EXPECT_DOUBLE_EQ(result.choosing_s, 0.004 * executor.choices.size());
    EXPECT_NEAR(result.overhead_s, 0, 1e-12);
  }
}

// When the choice before a block finds no followed CPU left, the runs stop there, whether in the
// warm-up or a round, and every run before it is kept.
TEST(Schedule, RunsStopWhereNoFollowedCpuIsLeftAndKeepWhatRan) {
  struct Case {
    double none_left_at;
    size_t runs;
  };
  // The warm-up's blocks are 2, 2 and 1 runs of a second each: it ends at 5 s.
  const Case cases[] = {{0, 0}, {2.5, 4}, {7.5, 9}, {1e9, 5u * 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.none_left_at);
    FollowingExecutor executor;
    executor.following = true;
    executor.swap_at = 1e9;
    executor.none_left_at = c.none_left_at;
    ScheduleResult result = schedule(
        executor, selection({"m-1", "p-1", "m-2", "f-1", "p-2"}),
        ScheduleSettings{
            .warmup = 1, .min_rounds = 4, .budget_s = 0, .target_half_width = 0.01, .seed = 3});
    EXPECT_EQ(result.runs.size(), c.runs);
    EXPECT_EQ(result.no_cpu_left, c.runs < 25);
    int blocks = 0;
    for (const auto &[cpu, count] : result.blocks_on) blocks += count;
    EXPECT_EQ(static_cast<size_t>(blocks), executor.choices.size());
  }
}

TEST(Schedule, TargetOfZeroRunsEveryProgramUntilTheBudgetIsSpent) {
  // "c-solo" belongs to no ratio, so the precision hook never wants it.
  struct Case {
    double target;
    int solo_runs;  // -1: as many as the programs of the ratio
  };
  const Case cases[] = {{0, -1}, {0.01, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target);
    FakeExecutor executor;
    ScheduleHooks hooks{.precision =
                            [](const std::vector<RunRecord> &) {
                              return Precision{0.05, {"a-ref", "a-x"}};
                            },
                        .now = [&] { return executor.clock; }};
    run_schedule(
        selection({"a-ref", "a-x", "c-solo"}), executor,
        ScheduleSettings{
            .warmup = 0, .min_rounds = 2, .budget_s = 20, .target_half_width = c.target, .seed = 6},
        hooks);
    EXPECT_GT(executor.runs_of("a-x"), 2);
    EXPECT_EQ(executor.runs_of("c-solo"), c.solo_runs < 0 ? executor.runs_of("a-x") : c.solo_runs);
  }
}

// Takes a second for every run, fails a side's run where scripted, and moves to the other of two
// CPUs before every block, so a pair split across blocks would show two CPUs.
class SidedExecutor : public Executor {
 public:
  Measurement run(const SelectedProgram &selected) override {
    const std::string key = selected.program.name + "/" + side_name(selected.side);
    Measurement measurement;
    measurement.wall_s = 1;
    auto failure = failures.find(key);
    if (failure != failures.end() && runs[key] == failure->second) {
      measurement.outcome = Outcome::exit_status;
      measurement.code = 3;
    }
    runs[key]++;
    clock += measurement.wall_s;
    return measurement;
  }
  std::optional<CpuChoice> follow_fast_cpu() override {
    cpu_ = 1 - cpu_;
    return CpuChoice{cpu_, 0};
  }
  std::optional<int> cpu(const SelectedProgram &) override { return cpu_; }

  std::map<std::string, int> failures;  // "program/side" -> the run (from 0) that fails
  std::map<std::string, int> runs;
  double clock = 0;

 private:
  int cpu_ = 0;
};

ScheduleResult schedule(SidedExecutor &executor, const std::vector<SelectedProgram> &selection,
                        std::uint64_t seed) {
  ScheduleSettings settings{.warmup = 1, .min_rounds = 8, .fewest_min_rounds = 8, .budget_s = 0};
  settings.seed = seed;
  return run_schedule(selection, executor, settings, {});
}

// Each run as "program/side", in run order.
std::vector<std::string> keys(const std::vector<RunRecord> &runs) {
  std::vector<std::string> order;
  for (const RunRecord &run : runs) order.push_back(run.program + "/" + side_name(run.side));
  return order;
}

TEST(AgainstSchedule, SidesRunBackToBackOnOneCpuInOrdersDrawnFromTheSeed) {
  const std::vector<SelectedProgram> selection = sided_selection({"fib-a", "fib-b", "primes-a"});
  SidedExecutor executor;
  const ScheduleResult result = schedule(executor, selection, 7);
  ASSERT_EQ(result.runs.size(), 9u * 6);
  std::set<Side> first_sides;
  for (size_t i = 0; i < result.runs.size(); i += 2) {
    const RunRecord &first = result.runs[i], &second = result.runs[i + 1];
    SCOPED_TRACE(i);
    EXPECT_EQ(first.round, second.round);
    EXPECT_EQ(first.program, second.program);
    EXPECT_NE(first.side, second.side);
    EXPECT_EQ(first.cpu, second.cpu);
    // The warm-up runs both sides, the current one first; the rounds draw each pair's order.
    if (first.round == 0) {
      EXPECT_EQ(first.side, Side::current);
    }
    if (first.round > 0) first_sides.insert(first.side);
  }
  EXPECT_EQ(first_sides.size(), 2u);
  SidedExecutor again, other;
  EXPECT_EQ(keys(schedule(again, selection, 7).runs), keys(result.runs));
  EXPECT_NE(keys(schedule(other, selection, 8).runs), keys(result.runs));
}

TEST(AgainstSchedule, AFailedSideEndsItsPairAndAMissingSideLeavesTheOtherRunning) {
  SidedExecutor executor;
  executor.failures["fib-a/against"] = 2;  // in the second round
  const ScheduleResult result =
      schedule(executor, sided_selection({"fib-a", "primes-a"}, {"primes-a"}), 3);
  EXPECT_EQ(executor.runs["fib-a/against"], 3);
  EXPECT_EQ(executor.runs["fib-a/current"], 3);
  EXPECT_EQ(executor.runs["primes-a/current"], 9);
  EXPECT_EQ(executor.runs.count("primes-a/against"), 0u);
  for (const RunRecord &run : result.runs) {
    if (run.measurement.outcome != Outcome::ok) {
      EXPECT_EQ(run.side, Side::against);
    }
  }
}

TEST(AgainstSchedule, PastTheMinimumBothSidesOfAWantedProgramRun) {
  SidedExecutor executor;
  ScheduleSettings settings{.warmup = 0, .min_rounds = 2, .fewest_min_rounds = 2, .budget_s = 14};
  // Sweeps asked for do not run with a second build: fib-b gets no round past the minimum.
  settings.sweep_every = 2;
  ScheduleHooks hooks{.precision =
                          [](const std::vector<RunRecord> &) {
                            return Precision{0.05, {"fib-a"}};
                          },
                      .now = [&] { return executor.clock; }};
  run_schedule(sided_selection({"fib-a", "fib-b"}), executor, settings, hooks);
  // The minimum's two rounds of four runs take 8 s; then three rounds of fib-a's pair fit.
  EXPECT_EQ(
      executor.runs,
      (std::map<std::string, int>{
          {"fib-a/against", 5}, {"fib-a/current", 5}, {"fib-b/against", 2}, {"fib-b/current", 2}}));
}

}  // namespace
}  // namespace zel
