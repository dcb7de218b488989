// --compare and the history judged on the fast-state runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "compare.h"
#include "fast_state.h"
#include "history.h"

namespace zel {
namespace {

// Runs of one program, one per round, with a probe each: a spell of slow runs takes slow_factor
// times as long and shows a probe 30% above the fast level.
std::vector<RunRecord> probed_runs(int rounds, double fast_s, std::pair<int, int> slow_spell,
                                   double slow_factor, bool probed = true) {
  std::vector<RunRecord> runs;
  for (int round = 1; round <= rounds; round++) {
    bool slow = round >= slow_spell.first && round < slow_spell.second;
    double jitter = 1 + 0.002 * ((round * 7) % 5 - 2);
    RunRecord record;
    record.program = "p";
    record.round = round;
    record.measurement.wall_s = fast_s * jitter * (slow ? slow_factor : 1);
    if (probed) record.probe_s = 0.002 * (slow ? 1.3 : 1) * jitter;
    runs.push_back(record);
  }
  return runs;
}

// The same runs with every value from round `from` on scaled by factor: a drift that the probes
// do not see when factor stays within the fast threshold.
std::vector<RunRecord> drifted(std::vector<RunRecord> runs, int from, double factor) {
  for (RunRecord &record : runs) {
    if (record.round >= from) record.measurement.wall_s *= factor;
  }
  return runs;
}

// --compare judges each program by the two sides' own estimates, made from the fast-state runs
// when both sides have probes: a slow spell in one run or a drift inside the fast state is no
// step, a real change in the fast state is one, and fewer than 6 fast runs a side cannot tell.
TEST(Compare, ProgramsAreJudgedByEachSidesEstimate) {
  const double threshold = stats::fast_threshold(0.002 * 0.996, JudgeRules{}.fast_margin);
  struct Case {
    std::string name;
    std::vector<RunRecord> baseline, current;
    double threshold_s;
    stats::Verdict verdict;
    bool fast_state;
  };
  const std::pair<int, int> none{0, 0};
  const std::vector<RunRecord> steady = probed_runs(16, 1, none, 1);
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
    const StateSummary state{.probed = std::isfinite(c.threshold_s), .threshold_s = c.threshold_s};
    std::vector<ProgramChange> changes =
        compare_runs(c.baseline, c.current, Judge(Metric::time), state);
    ASSERT_EQ(changes.size(), 1u);
    const EstimateChange &change = changes[0].change;
    EXPECT_EQ(std::string(change_verdict_name(change.verdict)), change_verdict_name(c.verdict));
    EXPECT_EQ(changes[0].fast_state, c.fast_state);
    EXPECT_EQ(too_few_to_tell(changes).size(), c.verdict == stats::Verdict::inconclusive ? 1u : 0u);
    EXPECT_EQ(regressed(changes, 5), c.verdict == stats::Verdict::slower);
  }
}

// Two estimates step only when their intervals are disjoint and the shift is beyond the band; a
// side that is state-limited or unbounded cannot tell, and counts step on any move.
TEST(Compare, EstimatesStepWhenDisjointAndBeyondTheBand) {
  const stats::Interval tight{0.5, 0.495, 0.505, 0.96};
  struct Case {
    std::string name;
    Estimate before, after;
    Metric metric;
    stats::Verdict verdict;
  };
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
    EXPECT_DOUBLE_EQ(change.shift, c.after.interval.estimate / c.before.interval.estimate);
  }
}

// An entry of one ratio over 16 rounds: `fast` times the reference in the fast state with a
// spread of ±0.8% and 0.67 in the rounds listed as slow; its estimate is made as the analysis
// makes it, from the fast-state rounds where probed and from every round where not.
HistoryEntry ratio_entry(double fast, const std::vector<int> &slow_rounds, bool probed = true) {
  RatioSummary ratio;
  ratio.subject = "fibonacci";
  ratio.workloads = {"fibonacci"};
  ratio.numerator = "fibonacci-collected";
  ratio.denominator = "fibonacci-reference";
  std::vector<double> fast_values;
  for (int round = 1; round <= 16; round++) {
    bool slow = std::find(slow_rounds.begin(), slow_rounds.end(), round) != slow_rounds.end();
    double jitter = 1 + 0.004 * ((round * 7) % 5 - 2);
    ratio.values.push_back((slow ? 0.67 : fast) * jitter);
    ratio.rounds.push_back(round);
    ratio.states.push_back(!probed ? RunState::unprobed : slow ? RunState::slow : RunState::fast);
    if (!slow) fast_values.push_back(ratio.values.back());
  }
  Estimate estimate = Judge(Metric::time).estimate(probed ? fast_values : ratio.values, probed);
  ratio.interval = estimate.interval;
  ratio.state_limited = estimate.state_limited;
  if (probed) ratio.fast_rounds = static_cast<int>(fast_values.size());
  HistoryEntry entry{"e", "2026-12-13T10:00:00Z", "unknown", "a", {}};
  entry.analysis.metric = Metric::time;
  entry.analysis.ratios.push_back(ratio);
  return entry;
}

// A step between two entries is judged by each entry's own estimate of the ratio: overlapping
// fast-state values are no step however the rounds fall, a real move is one, and a state-limited
// entry is too few runs to tell, counted under the page's table but never flagged.
TEST(History, StepsAreJudgedByEachEntrysOwnEstimate) {
  struct Case {
    std::string name;
    std::vector<HistoryEntry> entries;
    stats::Verdict verdict;  // of the one comparison
  };
  const std::vector<int> slow_spell{4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Case cases[] = {
      {"A/A, one entry with a slow spell",
       {ratio_entry(0.5, {}), ratio_entry(0.5, slow_spell)},
       stats::Verdict::same},
      {"A/A, slow spells apart",
       {ratio_entry(0.5, {1, 2, 3}), ratio_entry(0.5, {9, 10, 11, 12})},
       stats::Verdict::same},
      // 1.2% apart with a ±0.8% spread: a test of the rounds as independent draws calls this a
      // step, the two intervals overlap.
      {"A/A, fast-state values that overlap",
       {ratio_entry(0.5, {4, 5}), ratio_entry(0.506, {10, 11, 12})},
       stats::Verdict::same},
      {"10% in the fast state",
       {ratio_entry(0.5, {4, 5}), ratio_entry(0.55, {10, 11, 12})},
       stats::Verdict::slower},
      {"10% faster", {ratio_entry(0.55, {}), ratio_entry(0.5, {1, 2})}, stats::Verdict::faster},
      {"a state-limited entry",
       {ratio_entry(0.5, {}), ratio_entry(0.55, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
       stats::Verdict::inconclusive},
      {"without probes, a slow spell widens the interval",
       {ratio_entry(0.5, {}, false), ratio_entry(0.5, slow_spell, false)},
       stats::Verdict::same},
      {"without probes, 10%",
       {ratio_entry(0.5, {}, false), ratio_entry(0.55, {}, false)},
       stats::Verdict::slower},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> comparisons = entry_comparisons(c.entries);
    ASSERT_EQ(comparisons.size(), 1u);
    EXPECT_EQ(std::string(change_verdict_name(comparisons[0].change.verdict)),
              change_verdict_name(c.verdict));
    bool step = c.verdict == stats::Verdict::slower || c.verdict == stats::Verdict::faster;
    EXPECT_EQ(flagged_steps(c.entries).size(), step ? 1u : 0u);
    std::string page = history_page(c.entries);
    EXPECT_EQ(page.find("<h2>Flagged steps</h2>\n<p>None.</p>") == std::string::npos, step);
    EXPECT_EQ(page.find("too few runs to tell in 1 of 1 comparisons") != std::string::npos,
              c.verdict == stats::Verdict::inconclusive);
  }
}

// A step is judged from the ratio's latest result: an entry where it was state-limited between
// two results hides no step, and is itself too few to tell.
TEST(History, AStepIsJudgedFromTheLatestEntryWhereTheRatioWasAResult) {
  const std::vector<int> limited{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<HistoryEntry> entries{ratio_entry(0.5, {}), ratio_entry(0.55, limited),
                                          ratio_entry(0.55, {}), ratio_entry(0.55, {})};
  struct Expected {
    size_t from, to;
    stats::Verdict verdict;
  };
  const Expected expected[] = {{0, 1, stats::Verdict::inconclusive},
                               {0, 2, stats::Verdict::slower},
                               {2, 3, stats::Verdict::same}};
  std::vector<Step> comparisons = entry_comparisons(entries);
  ASSERT_EQ(comparisons.size(), std::size(expected));
  for (size_t i = 0; i < comparisons.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(comparisons[i].from, expected[i].from);
    EXPECT_EQ(comparisons[i].to, expected[i].to);
    EXPECT_EQ(comparisons[i].change.verdict, expected[i].verdict);
  }
}

}  // namespace
}  // namespace zel
