// The agreement study's counting (microbench/agreement_pairs.h): recordings of one host type taken
// two by two, and each figure's two intervals checked for being disjoint and judged a change; and
// each recording against a long run's targets (microbench/long_run_targets.h).
#include "agreement_pairs.h"
#include "long_run_targets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zel {
namespace {

// matrix-folded's ratio to its reference with that estimate and interval, as one recording found
// it; named: it rests on a program that recording names as varying by itself.
RecordingFigures folded_at(double estimate, double low, double high, bool named = false) {
  RatioSummary ratio;
  ratio.kind = RatioKind::reference;
  ratio.subject = "matrix";
  ratio.workloads = {"matrix"};
  ratio.numerator = "matrix-folded";
  ratio.denominator = "matrix-reference";
  ratio.interval = {estimate, low, high, 0.95};
  // The kind, subject and programs are the same in every call, so all recordings built here hold
  // one figure under one key. Only the interval and the named flag set them apart, which is what
  // lets agreement_of pair them.
  return {{ratio_key(Metric::time, ratio), {ratio.estimate(), named}}};
}

TEST(StudyAgreement, PairsOfOneHostTypeAreCheckedFigureByFigure) {
  struct Case {
    const char *name;
    std::vector<RecordingFigures> recordings;
    std::vector<std::string> hosts;
    // recording_pairs counts pairs of recordings from one host type, while pairs, disjoint and
    // changed count the figures compared within them. A figure resting on a named program goes to
    // named_pairs instead, and a figure that one recording of the pair lacks goes to missing.
    int recording_pairs, pairs, disjoint, changed, named_pairs, pairs_with_a_change, missing;
  };
  const RecordingFigures at_1 = folded_at(1.00, 0.99, 1.01);
  // Disjoint and changed are separate tests: 0.999 to 1.001 and 1.004 to 1.006 do not meet, yet a
  // shift of 0.5% is no change. With three recordings the two equal ones agree and each is
  // disjoint from the third, hence 3 pairs and 2 disjoint.
  const Case cases[] = {
      {"overlapping", {at_1, folded_at(1.015, 1.005, 1.02)}, {"h", "h"}, 1, 1, 0, 0, 0, 0, 0},
      {"disjoint and 3% apart: a step", {at_1, folded_at(1.03, 1.02, 1.04)}, {"h", "h"}, 1, 1, 1,
       1, 0, 1, 0},
      {"disjoint but within 1%: no step", {folded_at(1.0, 0.999, 1.001), folded_at(1.005, 1.004, 1.006)},
       {"h", "h"}, 1, 1, 1, 0, 0, 0, 0},
      {"of two host types: no pair", {at_1, folded_at(1.03, 1.02, 1.04)}, {"h", "g"}, 0, 0, 0, 0,
       0, 0, 0},
      {"resting on a program named in one: counted apart",
       {at_1, folded_at(1.03, 1.02, 1.04, true)}, {"h", "h"}, 1, 0, 0, 0, 1, 0, 0},
      {"no result in one: no pair, counted missing", {at_1, {}}, {"h", "h"}, 1, 0, 0, 0, 0, 0, 1},
      {"three of one host: three pairs", {at_1, at_1, folded_at(1.03, 1.02, 1.04)},
       {"h", "h", "h"}, 3, 3, 2, 2, 0, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All recordings begin at the same minute, so the time between them plays no part in these
    // counts.
    std::vector<double> began(c.recordings.size(), 0.0);
    Agreement agreement = agreement_of(c.recordings, c.hosts, began, Judge(Metric::time));
    EXPECT_EQ(agreement.recording_pairs, c.recording_pairs);
    EXPECT_EQ(agreement.plain.pairs, c.pairs);
    EXPECT_EQ(agreement.plain.disjoint, c.disjoint);
    EXPECT_EQ(agreement.plain.changed, c.changed);
    EXPECT_EQ(agreement.named.pairs, c.named_pairs);
    EXPECT_EQ(agreement.pairs_with_a_change, c.pairs_with_a_change);
    EXPECT_EQ(agreement.missing, c.missing);
  }
}

TEST(StudyAgreement, EachHostTypeKeepsItsOwnEstimatesOfAFigure) {
  Agreement agreement =
      agreement_of({folded_at(1.0, 0.99, 1.01), folded_at(2.0, 1.98, 2.02),
                    folded_at(1.1, 1.09, 1.11)},
                   {"h", "g", "h"}, {0, 0, 0}, Judge(Metric::time));
  // The interval is not part of the key, so a figure built with other numbers serves to look up
  // both hosts' entries.
  const std::string key = folded_at(1, 1, 1).begin()->first;
  ASSERT_EQ(agreement.figures.size(), 2u);
  EXPECT_EQ(agreement.figures.at({"h", key}).estimates, (std::vector<double>{1.0, 1.1}));
  EXPECT_EQ(agreement.figures.at({"g", key}).estimates, (std::vector<double>{2.0}));
  // The recording of host g lies between the two of host h and pairs with neither, which leaves
  // one pair for h.
  EXPECT_EQ(agreement.figures.at({"h", key}).plain.pairs, 1);
}

TEST(StudyAgreement, PairsAreClassedByTheTimeBetweenThem) {
  struct Case {
    double minutes;
    size_t gap;
  };
  // Each class includes its upper end: 25 minutes is still class 0 and 25.5 is class 1. An unknown
  // time goes to the last class rather than being dropped.
  const Case cases[] = {{0, 0}, {25, 0}, {25.5, 1}, {60, 1}, {61, 2},
                        {180, 2}, {181, 3}, {NAN, gap_classes - 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.minutes);
    EXPECT_EQ(gap_class(c.minutes), c.gap);
  }
  // Two pairs 90 minutes apart and one 10 minutes apart: a, b at 0 and 10, c at 100.
  const RecordingFigures a = folded_at(1.0, 0.99, 1.01), b = folded_at(1.0, 0.99, 1.01),
                         c = folded_at(1.03, 1.02, 1.04);
  // The pair a, b is 10 minutes apart and falls in class 0. The pairs with c are 100 and 90
  // minutes apart, both over 60 and at most 180, so class 2 holds them, and c's low end of 1.02
  // clears the others' high end of 1.01 in both.
  Agreement agreement = agreement_of({a, b, c}, {"h", "h", "h"}, {0, 10, 100}, Judge(Metric::time));
  EXPECT_EQ(agreement.plain_by_gap[0].pairs, 1);
  EXPECT_EQ(agreement.plain_by_gap[0].disjoint, 0);
  EXPECT_EQ(agreement.plain_by_gap[2].pairs, 2);
  EXPECT_EQ(agreement.plain_by_gap[2].disjoint, 2);
}

TEST(StudyAgreement, ALongRunMissesATargetByAFigureTooWideOrWithoutAResult) {
  struct Case {
    const char *name;
    RatioKind kind;
    // The farther end decides: 0.99 to 1.021 misses a 2% target by its upper side alone, although
    // the lower side is within it.
    double low, high;  // about an estimate of 1
    bool state_limited, rests_on_named, missed;
  };
  const Case cases[] = {
      {"a mode cost within ±2%", RatioKind::mode_cost, 0.981, 1.019, false, false, false},
      {"a mode cost beyond ±2% on one side", RatioKind::mode_cost, 0.99, 1.021, false, false, true},
      {"a ratio to the reference within ±3%", RatioKind::reference, 0.971, 1.029, false, false,
       false},
      {"a ratio to the reference beyond ±3%", RatioKind::reference, 0.969, 1.01, false, false, true},
      {"a suite score beyond ±3%", RatioKind::suite, 0.96, 1.04, false, false, true},
      {"state-limited: no result", RatioKind::mode_cost, 0.999, 1.001, true, false, true},
      {"resting on a named program, however wide", RatioKind::mode_cost, 0.5, 2, false, true, false},
      {"resting on a named program, without a result", RatioKind::reference, 0.99, 1.01, true, true,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Analysis analysis;
    RatioSummary &ratio = analysis.ratios.emplace_back();
    ratio.kind = c.kind;
    ratio.cost = c.kind == RatioKind::mode_cost ? "bounds checks" : "";
    ratio.programs = {"matrix-folded", "matrix-unchecked"};
    ratio.interval = {1, c.low, c.high, 0.95};
    ratio.state_limited = c.state_limited;
    // The named program is one of the ratio's own two, so the ratio rests on it and is excused
    // from the target, even without a result.
    if (c.rests_on_named) analysis.self_varying.push_back({.program = "matrix-unchecked"});
    const std::vector<TargetMiss> missed = targets_missed(analysis);
    ASSERT_EQ(missed.size(), c.missed ? 1u : 0u);
    if (c.missed) {
      EXPECT_EQ(missed[0].key, ratio_key(Metric::time, ratio));
      // A state-limited figure has no result whose width could be given, so its miss carries NaN;
      // a miss by width carries the number.
      EXPECT_EQ(std::isnan(missed[0].half_width), c.state_limited);
    }
  }
}

}  // namespace
}  // namespace zel
