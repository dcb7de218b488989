// --compare and the history judged on the fast-state runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "compare.h"
#include "fast_state.h"
#include "history.h"

namespace zel {
namespace {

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
