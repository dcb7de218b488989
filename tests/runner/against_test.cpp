// A second build run beside the current one, in the analysis: the paired ratio is judged as any
// ratio is, and the regression gate fails what it cannot pass.
#include "against.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "report_lines.h"
#include "runs_file.h"
#include "support/two_builds.h"

namespace zel {
namespace {

using test::counted_run;
using test::paired_ratio;
using test::sided_selection;
using test::summary;

// A program's runs on both sides over the rounds: each round's machine speed is shared by the
// pair, each run has a little noise of its own, and the current side takes factor times as long.
std::vector<RunRecord> paired_runs(double factor, bool probed, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> drift(0, 0.03), noise(0, 0.002);
  std::vector<RunRecord> runs;
  for (int round = 1; round <= 30; round++) {
    double speed = std::exp(drift(random));
    for (Side side : {Side::current, Side::against}) {
      RunRecord run;
      run.program = "fib-a";
      run.round = round;
      run.side = side;
      run.measurement.wall_s =
          0.1 * speed * std::exp(noise(random)) * (side == Side::current ? factor : 1);
      if (probed) run.probe_s = 0.002;
      run.cpu = 0;
      runs.push_back(run);
    }
  }
  return runs;
}

TEST(AgainstRatios, PairedRatioFindsAKnownChangeAndNoneBetweenEqualBuilds) {
  struct Case {
    const char *name;
    double factor;
    bool probed;
    std::set<stats::Verdict> verdicts;
  };
  const Case cases[] = {
      {"equal builds", 1, true, {stats::Verdict::same, stats::Verdict::inconclusive}},
      {"equal builds, no probes", 1, false, {stats::Verdict::same, stats::Verdict::inconclusive}},
      {"5% slower", 1.05, true, {stats::Verdict::slower}},
      {"5% faster", 1 / 1.05, false, {stats::Verdict::faster}},
  };
  const std::vector<SelectedProgram> selection = sided_selection({"fib-a"});
  const Judge judge(Metric::time);
  for (const Case &c : cases) {
    for (std::uint64_t seed : {1, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::vector<RatioSummary> paired =
          against_ratios({selection[0]}, paired_runs(c.factor, c.probed, seed), judge);
      ASSERT_EQ(paired.size(), 1u);
      const RatioSummary &ratio = paired[0];
      EXPECT_EQ(ratio.kind, RatioKind::paired);
      EXPECT_EQ(ratio.values.size(), 30u);
      EXPECT_EQ(ratio.rounds_used(), 30);
      EXPECT_TRUE(c.verdicts.count(ratio.verdict)) << stats::verdict_name(ratio.verdict);
      EXPECT_NEAR(ratio.interval.estimate, c.factor, 0.005 * c.factor);
    }
  }
}

TEST(AgainstRatios, ASideThatFailedOrNeverRanHasNoPairedRatio) {
  const std::vector<SelectedProgram> selection = sided_selection({"fib-a"});
  std::vector<RunRecord> failed = paired_runs(1, true, 1);
  failed[5].measurement.outcome = Outcome::exit_status;
  std::vector<RunRecord> one_side = current_side(paired_runs(1, true, 1));
  const Judge judge(Metric::time);
  EXPECT_TRUE(against_ratios({selection[0]}, failed, judge).empty());
  EXPECT_TRUE(against_ratios({selection[0]}, one_side, judge).empty());
}

TEST(AgainstGate, FailsARegressionAndWhatItCannotJudgeOneLineEach) {
  struct Case {
    const char *name;
    ProgramState current, against;
    std::optional<RatioSummary> ratio;
    std::optional<PairedGap> gap;  // none: passes
    std::string line;
    bool current_ran = true;  // false: the current side had no timed run
  };
  const stats::Interval too_few{1.1, NAN, NAN, 0};
  const Case cases[] = {
      {"slower beyond 5%", ProgramState::ok, ProgramState::ok,
       paired_ratio("p", {1.06, 1.055, 1.065, 0.95}, 20), PairedGap::regressed,
       "p: slower than the other build beyond the allowed percentage"},
      {"beyond 5% but its interval reaches 1", ProgramState::ok, ProgramState::ok,
       paired_ratio("p", {1.06, 0.99, 1.13, 0.95}, 20), std::nullopt, ""},
      {"wholly above 1 but within 5%", ProgramState::ok, ProgramState::ok,
       paired_ratio("p", {1.03, 1.02, 1.04, 0.95}, 20), std::nullopt, ""},
      {"state-limited", ProgramState::ok, ProgramState::ok,
       paired_ratio("p", {1.2, 1.1, 1.3, 0.95}, 20, true), PairedGap::no_result,
       "p: no paired ratio to judge (state-limited)"},
      {"too few pairs", ProgramState::ok, ProgramState::ok, paired_ratio("p", too_few, 3),
       PairedGap::no_result, "p: no paired ratio to judge (too few runs)"},
      {"not built on the against side", ProgramState::ok, ProgramState::not_built, std::nullopt,
       PairedGap::missing, "p: missing on a side, not built (against)"},
      {"failed on the current side", ProgramState::failed, ProgramState::ok, std::nullopt,
       PairedGap::missing, "p: missing on a side, exit 3 (current)"},
      // The against side failed before the current side's first timed run, which never came.
      {"failed on the against side first", ProgramState::ok, ProgramState::failed, std::nullopt,
       PairedGap::missing, "p: missing on a side, exit 3 (against)", false},
      {"no timed run on the current side", ProgramState::ok, ProgramState::ok, std::nullopt,
       PairedGap::missing, "p: missing on a side, no timed runs (current)", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Analysis current;
    current.programs = {summary("p", Side::current, c.current)};
    if (!c.current_ran) current.programs[0].n = 0;
    Against against;
    against.analysis.programs = {summary("p", Side::against, c.against)};
    if (c.ratio) against.paired = {*c.ratio};
    std::vector<PairedFailure> failures = paired_gate_failures(current, against, 5);
    ASSERT_EQ(failures.size(), c.gap ? 1u : 0u);
    if (!c.gap) continue;
    EXPECT_EQ(failures[0].gap, *c.gap);
    EXPECT_EQ(report::paired_gate_line(failures[0]).rfind(c.line, 0), 0u)
        << report::paired_gate_line(failures[0]);
  }
}

// Counts are exact: any difference is a change, it lies in the parts that moved, and the gate
// fails a count that grew beyond the percentage by a single instruction, and a program missing
// on a side.
TEST(AgainstCounts, AnyDifferenceIsAChangeAndTheGateFailsGrowthBeyondThePercentage) {
  struct Case {
    std::uint64_t checks_now;  // against 200,000 on the other side
    stats::Verdict verdict;
    bool fails_at_0, fails_at_5;
  };
  const Case cases[] = {
      {200000, stats::Verdict::same, false, false},
      {200001, stats::Verdict::slower, true, false},
      {260000, stats::Verdict::slower, true, false},  // 5% exactly is not beyond it
      {260001, stats::Verdict::slower, true, true},
      {100000, stats::Verdict::faster, false, false},
  };
  const Judge judge(Metric::instructions);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.checks_now);
    Analysis current;
    current.metric = Metric::instructions;
    current.programs = {summary("p", Side::current, ProgramState::ok)};
    Against against;
    against.analysis.programs = {summary("p", Side::against, ProgramState::ok)};
    against.counted = counted_changes({counted_run("p", Side::against, 200000)},
                                      {counted_run("p", Side::current, c.checks_now)}, judge);
    ASSERT_EQ(against.counted.size(), 1u);
    const ProgramChange &change = against.counted[0];
    EXPECT_EQ(change.change.verdict, c.verdict);
    EXPECT_DOUBLE_EQ(change.change.shift, (1000000 + c.checks_now) / 1200000.0);
    const double difference = static_cast<double>(c.checks_now) - 200000;
    const std::vector<PartDifference> moved{{"bounds checks", difference}};
    EXPECT_EQ(change.part_changes, difference == 0 ? std::vector<PartDifference>{} : moved);
    EXPECT_EQ(paired_gate_failures(current, against, 0).size(), c.fails_at_0 ? 1u : 0u);
    std::vector<PairedFailure> at_5 = paired_gate_failures(current, against, 5);
    ASSERT_EQ(at_5.size(), c.fails_at_5 ? 1u : 0u);
    if (c.fails_at_5) {
      EXPECT_EQ(report::paired_gate_line(at_5[0]),
                "p: more instructions than the other build beyond the allowed percentage, "
                "1,260,001 against 1,200,000 (+5.000%)");
    }
    // The same program not built on the other side fails the gate whatever its count.
    against.analysis.programs = {summary("p", Side::against, ProgramState::not_built)};
    std::vector<PairedFailure> missing = paired_gate_failures(current, against, 100);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(report::paired_gate_line(missing[0]), "p: missing on a side, not built (against)");
  }
}

}  // namespace
}  // namespace zel
