// The replay study's groundwork (microbench/coverage.h): the split of a recording into a window,
// the rest and the rounds beside it, whether a figure holds a noisy truth, the synthetic
// recordings with known true times, and the intervals of coverage.
#include "coverage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zel {
namespace {

SelectedProgram selected(const std::string &name) {
  return SelectedProgram{Program{name, "w", "collected", "1"}, "", true};
}

std::set<int> rounds_of(const std::vector<RunRecord> &runs) {
  std::set<int> rounds;
  for (const RunRecord &run : runs) rounds.insert(run.round);
  return rounds;
}

TEST(StudyCoverage, AWindowAndTheRoundsBesideItSplitTheRecordingByRound) {
  // Rounds 0 (the warm-up) to 5 of two programs. The rounds beside a window may hold the warm-up
  // round, which no estimate uses, and never a round of the window.
  std::vector<RunRecord> recording;
  for (int round = 0; round <= 5; round++) {
    for (const char *program : {"a", "b"}) recording.push_back({program, round, 0, {}});
  }
  // The rounds beside the window reach as far on both sides, as far as the recording goes.
  struct Case {
    int first, last;
    std::set<int> within;
    int reach;
    std::set<int> beside;
  };
  const Case cases[] = {
      {2, 3, {2, 3}, 1, {1, 4}},
      {1, 2, {1, 2}, 2, {0, 3, 4}},
      {4, 5, {4, 5}, 1, {3}},
      {5, 9, {5}, 2, {3, 4}},
      {3, 3, {3}, 9, {0, 1, 2, 4, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    EXPECT_EQ(rounds_of(runs_within(recording, c.first, c.last)), c.within);
    EXPECT_EQ(rounds_of(runs_beside(recording, c.first, c.last, c.reach)), c.beside);
  }
}

TEST(StudyCoverage, ANoisyTruthWidensTheIntervalAskedToHoldIt) {
  // A window's figure 1.00 [0.98, 1.02] from 10 rounds, asked to hold truths known exactly or
  // from recorded rounds, whose own noise widens it by sqrt(1 + 10 / rounds) on each side.
  RatioSummary figure;
  figure.values.assign(10, 1.0);
  figure.states.assign(10, RunState::unprobed);
  figure.interval = {1.0, 0.98, 1.02};
  struct Case {
    double truth;
    int truth_rounds;  // 0: known exactly
    bool judged, held;
  };
  const Case cases[] = {
      {1.019, 0, true, true},     {1.021, 0, true, false},   {0.979, 0, true, false},
      {1.021, 10, true, true},    {1.0285, 10, true, false}, {0.975, 10, true, true},
      {1.021, 1000, true, false}, {1.0, 9, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.truth) + " from " + std::to_string(c.truth_rounds));
    const Truth truth{c.truth, c.truth_rounds};
    EXPECT_EQ(sharp_enough(truth, figure), c.judged);
    if (c.judged) {
      EXPECT_EQ(holds(figure, truth), c.held);
    }
  }
}

// The lag-1 autocorrelation of the values.
double lag_one_correlation(const std::vector<double> &values) {
  double mean = 0;
  for (double value : values) mean += value / double(values.size());
  double lagged = 0, spread = 0;
  for (size_t i = 0; i < values.size(); i++) {
    spread += (values[i] - mean) * (values[i] - mean);
    if (i > 0) lagged += (values[i] - mean) * (values[i - 1] - mean);
  }
  return lagged / spread;
}

TEST(StudyCoverage, SyntheticRecordingsVaryAroundTheirTrueTimesAsTheirKindSays) {
  const std::vector<SelectedProgram> selection{selected("a"), selected("b")};
  const int rounds = 3000;
  struct Case {
    Synthetic kind;
    double lowest_correlation, highest_correlation;  // of program a's log noise, round to round
    double fewest_slow, most_slow;                   // the share of rounds with a slow probe
  };
  const Case cases[] = {
      {Synthetic::independent, -0.1, 0.1, 0, 0},
      {Synthetic::correlated, 0.5, 0.7, 0, 0},
      {Synthetic::slow_spells, 0.2, 0.8, 0.1, 0.4},
      {Synthetic::drift, -0.1, 0.1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(synthetic_name(c.kind));
    std::vector<RunRecord> noisy = synthetic_recording(selection, c.kind, rounds, true);
    std::vector<RunRecord> exact = synthetic_recording(selection, c.kind, rounds, false);
    ASSERT_EQ(noisy.size(), selection.size() * (rounds + 1));
    ASSERT_EQ(exact.size(), noisy.size());
    // The same seed makes the same recording.
    EXPECT_EQ(synthetic_recording(selection, c.kind, rounds, true)[777].measurement.wall_s,
              noisy[777].measurement.wall_s);
    std::vector<double> log_noise;
    std::map<std::string, std::set<double>> true_times;
    int slow_rounds = 0;
    for (size_t i = 0; i < noisy.size(); i++) {
      ASSERT_EQ(noisy[i].program, exact[i].program);
      ASSERT_EQ(noisy[i].round, exact[i].round);
      EXPECT_EQ(exact[i].probe_s.value_or(0), 0.002);
      true_times[exact[i].program].insert(exact[i].measurement.wall_s);
      if (noisy[i].program != "a") continue;
      log_noise.push_back(std::log(noisy[i].measurement.wall_s / exact[i].measurement.wall_s));
      slow_rounds += *noisy[i].probe_s > 0.002 * 1.15;
    }
    // The true times stand still but where they drift.
    EXPECT_EQ(true_times["a"].size() > 1, c.kind == Synthetic::drift);
    EXPECT_NE(*true_times["a"].begin(), *true_times["b"].begin());
    double correlation = lag_one_correlation(log_noise);
    EXPECT_GE(correlation, c.lowest_correlation);
    EXPECT_LE(correlation, c.highest_correlation);
    EXPECT_GE(slow_rounds, c.fewest_slow * rounds);
    EXPECT_LE(slow_rounds, c.most_slow * rounds);
  }
}

TEST(StudyCoverage, IntervalsOfCoverageComeFromItsUnits) {
  // A bootstrap over units: one unit, or units that all cover, leave no doubt; units that answer
  // nothing do not count; units that differ spread the interval between them.
  struct Case {
    const char *name;
    std::vector<Coverage> units;
    double low, high;
  };
  const Case cases[] = {
      {"one unit", {{10, 8, 6}}, 0.75, 0.75},
      {"every unit covers", {{5, 5, 5}, {3, 2, 2}, {8, 8, 8}}, 1, 1},
      {"none answers", {{4, 0, 0}, {2, 0, 0}}, NAN, NAN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bounds bounds = bootstrap_coverage(c.units, 500);
    if (std::isnan(c.low)) {
      EXPECT_TRUE(std::isnan(bounds.low) && std::isnan(bounds.high));
    } else {
      EXPECT_DOUBLE_EQ(bounds.low, c.low);
      EXPECT_DOUBLE_EQ(bounds.high, c.high);
    }
  }
  std::vector<Coverage> apart{{0, 0, 0}};
  for (int i = 0; i < 4; i++) apart.insert(apart.end(), {{10, 10, 10}, {10, 10, 5}});
  Bounds spread = bootstrap_coverage(apart, 2000);
  EXPECT_GT(spread.low, 0.5);
  EXPECT_LT(spread.low, 0.75);
  EXPECT_GT(spread.high, 0.75);
  EXPECT_LT(spread.high, 1.0);

  // Clopper-Pearson, against values computed by hand from the beta quantiles.
  struct Proportion {
    int k, n;
    double low, high;
  };
  const Proportion proportions[] = {
      {6, 6, 0.5407, 1}, {0, 10, 0, 0.3085}, {5, 10, 0.1871, 0.8129}, {95, 100, 0.8872, 0.9836}};
  for (const Proportion &p : proportions) {
    SCOPED_TRACE(std::to_string(p.k) + " of " + std::to_string(p.n));
    Bounds bounds = clopper_pearson(p.k, p.n);
    EXPECT_NEAR(bounds.low, p.low, 5e-4);
    EXPECT_NEAR(bounds.high, p.high, 5e-4);
  }
}

}  // namespace
}  // namespace zel
