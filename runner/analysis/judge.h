// The one place that decides what runs say. Built once per run from the metric, the fast level
// earlier runs learned and the tuned constants (judge_rules.h), it alone classifies runs into the
// machine's states, makes an estimate (exact for counts, by construction), decides whether an
// estimate is a result (not state-limited, not too few runs), gives a ratio its verdict and
// judges the change between two estimates. The analysis, --compare, the history's steps and the
// studies all ask it; reports and pages only ask whether a figure is a result (is_result).
#pragma once

#include <vector>

#include "judge_rules.h"
#include "machine_state.h"
#include "metric.h"
#include "run_record.h"
#include "stats.h"

namespace zel {

// A quantity's estimate: from its fast-state values where its runs were probed, from every value
// where they were not, exact where it is a count.
struct Estimate {
  stats::Interval interval;
  // Fewer values in the fast state than make an estimate: the interval is no result.
  bool state_limited = false;
  bool exact = false;  // a count, or a ratio of counts: the interval is the estimate itself
};

// A change between two estimates of one quantity.
struct EstimateChange {
  stats::Interval before, after;
  double shift = NAN;  // after.estimate / before.estimate
  stats::Verdict verdict = stats::Verdict::same;
};

// Whether an estimate is a result: it is not state-limited and its interval is bounded. A
// report draws or tables a figure only when it is.
bool is_result(const Estimate &estimate);

class Judge {
 public:
  explicit Judge(Metric metric, const LearnedLevel &learned = {}, const JudgeRules &rules = {});

  Metric metric() const { return metric_; }
  const JudgeRules &rules() const { return rules_; }

  // The state the runs are judged by: the fast level (the learned one, or the runs' own where
  // that is lower) and its threshold. Counts do not depend on the machine's state, so counted
  // runs, and runs without probes, are not probed.
  StateSummary state_of(const std::vector<RunRecord> &runs) const;

  // Each run's state, in the runs' order: fast when its smoothed probe is at most the state's
  // threshold; every run unprobed where the state is.
  std::vector<RunState> classify(const std::vector<RunRecord> &runs,
                                 const StateSummary &state) const;

  // The estimate of a quantity from its values in round (or run) order: the median with its 95%
  // interval from order statistics, widened to the range of the batch medians (or as the rules'
  // estimator makes it); for counts the median itself, exactly. in_state: the values are those of the fast state, so fewer than
  // min_state_rounds of them leave it state-limited.
  Estimate estimate(const std::vector<double> &values_in_order, bool in_state = false) const;

  // The estimate of a geometric mean from its parts' estimates (a suite score from its
  // workloads'): state-limited when a part is.
  Estimate mean_estimate(const std::vector<Estimate> &parts) const;

  // The verdict on a ratio's estimate: slower or faster only when the whole interval lies beyond
  // 1 ± equivalence_band, the same when it lies within; inconclusive when it is no result.
  stats::Verdict verdict(const Estimate &ratio) const;

  // Whether a side of a state with this many values is too few for an estimate.
  bool too_few(int values) const { return values < rules_.min_state_rounds; }

  // The change between two estimates of one quantity. Slower or faster only when the two
  // intervals are disjoint and the shift lies beyond 1 ± equivalence_band: each interval already
  // answers for a drift within its run, which a test of the two runs' values as independent draws
  // does not. Inconclusive ("too few runs to tell") when a side is no result; otherwise the same.
  // Counts repeat exactly, so any move of an exact estimate is a change.
  EstimateChange change(const Estimate &before, const Estimate &after) const;

 private:
  Metric metric_;
  LearnedLevel learned_;
  JudgeRules rules_;
};

}  // namespace zel
