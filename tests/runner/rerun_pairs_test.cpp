// The rerun study's counting (microbench/rerun_pairs.h): entries paired in time order, and each
// pair's figures checked against each other.
#include "rerun_pairs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zel {
namespace {

// A build's ratio to its workload's reference with that estimate and interval; NaN ends make it
// too few runs, and state_limited one of too few fast-state rounds.
RatioSummary figure(const std::string &numerator, double estimate, double low, double high,
                    bool state_limited = false) {
  RatioSummary ratio;
  ratio.kind = RatioKind::reference;
  ratio.subject = "matrix";
  ratio.workloads = {"matrix"};
  ratio.numerator = numerator;
  ratio.denominator = "matrix-reference";
  ratio.interval = {estimate, low, high, std::isnan(low) ? 0 : 0.95};
  ratio.state_limited = state_limited;
  return ratio;
}

HistoryEntry entry(const std::string &machine, std::vector<RatioSummary> ratios,
                   Metric metric = Metric::time) {
  HistoryEntry made;
  made.machine = machine;
  made.analysis.metric = metric;
  made.analysis.ratios = std::move(ratios);
  return made;
}

TEST(StudyRerun, EachFigureOfAResultInBothEntriesIsCheckedBothWays) {
  struct Case {
    const char *name;
    std::vector<RatioSummary> first, second;
    int figures, overlaps, first_holds_second, second_holds_first, no_result;
  };
  const RatioSummary wide = figure("matrix-collected", 1.00, 0.90, 1.10);
  const Case cases[] = {
      {"the same interval", {wide}, {wide}, 1, 1, 1, 1, 0},
      {"overlapping, neither holds the other's estimate",
       {figure("matrix-collected", 1.01, 1.00, 1.02)},
       {figure("matrix-collected", 1.03, 1.015, 1.04)},
       1,
       1,
       0,
       0,
       0},
      {"touching ends overlap",
       {figure("matrix-collected", 1.01, 1.00, 1.02)},
       {figure("matrix-collected", 1.03, 1.02, 1.04)},
       1,
       1,
       0,
       0,
       0},
      {"the wide one holds the narrow one's estimate, not the reverse",
       {wide},
       {figure("matrix-collected", 1.06, 1.05, 1.07)},
       1,
       1,
       1,
       0,
       0},
      {"apart",
       {figure("matrix-collected", 1.0, 0.99, 1.01)},
       {figure("matrix-collected", 1.03, 1.02, 1.04)},
       1,
       0,
       0,
       0,
       0},
      {"state-limited in the second",
       {wide},
       {figure("matrix-collected", 1.0, 0.9, 1.1, true)},
       0,
       0,
       0,
       0,
       1},
      {"too few runs in the first",
       {figure("matrix-collected", NAN, NAN, NAN)},
       {wide},
       0,
       0,
       0,
       0,
       1},
      {"in one entry alone, either way",
       {wide, figure("matrix-folded", 1.0, 0.9, 1.1)},
       {wide, figure("matrix-unchecked", 1.0, 0.9, 1.1)},
       1,
       1,
       1,
       1,
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RerunAgreement agreement = agreement_of(entry("m", c.first), entry("m", c.second));
    EXPECT_EQ(agreement.figures, c.figures);
    EXPECT_EQ(agreement.overlaps, c.overlaps);
    EXPECT_EQ(agreement.first_holds_second, c.first_holds_second);
    EXPECT_EQ(agreement.second_holds_first, c.second_holds_first);
    EXPECT_EQ(agreement.no_result, c.no_result);
  }
}

TEST(StudyRerun, FiguresAreMatchedByWhatTheyMeasure) {
  // A mode cost, a suite score over other workloads and a count are other figures than a
  // build's time ratio of the same name: none is checked against another.
  RatioSummary ratio = figure("matrix-collected", 1.0, 0.9, 1.1);
  RatioSummary cost = ratio;
  cost.kind = RatioKind::mode_cost;
  cost.cost = "collector";
  RatioSummary score = figure("collected", 1.0, 0.9, 1.1);
  score.kind = RatioKind::suite;
  score.subject = "collected";
  score.workloads = {"matrix", "primes"};
  RatioSummary narrower_score = score;
  narrower_score.workloads = {"matrix"};

  RerunAgreement apart =
      agreement_of(entry("m", {ratio, score}), entry("m", {cost, narrower_score}));
  EXPECT_EQ(apart.figures, 0);
  EXPECT_EQ(apart.no_result, 4);
  RerunAgreement same =
      agreement_of(entry("m", {ratio, cost, score}), entry("m", {score, cost, ratio}));
  EXPECT_EQ(same.figures, 3);
  EXPECT_EQ(same.no_result, 0);
}

TEST(StudyRerun, EntriesPairInTimeOrderAndOnlyLikeWithLike) {
  // The entries' machines, a counted entry marked "m/count".
  struct Expected {
    size_t first;
    std::optional<Unpaired> unused;
  };
  struct Case {
    std::vector<std::string> machines;
    std::vector<Expected> pairs;
    std::optional<size_t> odd_one;
  };
  const Case cases[] = {
      {{}, {}, std::nullopt},
      {{"m"}, {}, 0},
      {{"m", "m", "m", "m"}, {{0, {}}, {2, {}}}, std::nullopt},
      // The second and third are of one machine but of two pairs.
      {{"m", "n", "n", "m", "m"},
       {{0, Unpaired::machines_differ}, {2, Unpaired::machines_differ}},
       4},
      {{"m", "m/count", "m/count", "m/count"},
       {{0, Unpaired::metrics_differ}, {2, {}}},
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.machines));
    std::vector<HistoryEntry> entries;
    for (const std::string &machine : c.machines) {
      bool counted = machine.ends_with("/count");
      entries.push_back(entry(machine.substr(0, 1), {figure("matrix-collected", 1.0, 0.9, 1.1)},
                              counted ? Metric::instructions : Metric::time));
    }
    RerunStudy study = pair_reruns(entries);
    ASSERT_EQ(study.pairs.size(), c.pairs.size());
    for (size_t i = 0; i < c.pairs.size(); i++) {
      const RerunPair &pair = study.pairs[i];
      EXPECT_EQ(pair.first, c.pairs[i].first);
      EXPECT_EQ(pair.second, c.pairs[i].first + 1);
      EXPECT_EQ(pair.unused, c.pairs[i].unused);
      // A pair not counted counts nothing; a counted one its one figure.
      EXPECT_EQ(pair.agreement.figures, pair.unused ? 0 : 1);
    }
    EXPECT_EQ(study.odd_one, c.odd_one);
  }
}

}  // namespace
}  // namespace zel
