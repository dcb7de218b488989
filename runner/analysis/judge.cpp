#include "judge.h"

#include <algorithm>
#include <cmath>

#include "fast_state.h"

namespace zel {
namespace {

// A count repeats exactly, so its estimate is its median with an interval of that one point.
stats::Interval exact_interval(const std::vector<double> &values) {
  double estimate = values.empty() ? NAN : stats::median(values);
  return stats::Interval{estimate, estimate, estimate, 1};
}

// Whether the after interval lies wholly above the before one.
bool wholly_above(const stats::Interval &after, const stats::Interval &before) {
  return before.high < after.low;
}

}  // namespace

bool is_result(const Estimate &estimate) {
  return !estimate.state_limited && estimate.interval.confidence > 0 &&
         std::isfinite(estimate.interval.estimate);
}

Judge::Judge(Metric metric, const LearnedLevel &learned, const JudgeRules &rules)
    : metric_(metric), learned_(learned), rules_(rules) {}

StateSummary Judge::state_of(const std::vector<RunRecord> &runs) const {
  StateSummary state;
  if (metric_ != Metric::time) return state;
  state.own_level_s = own_fast_level(runs, rules_);
  if (std::isnan(state.own_level_s)) return state;
  state.probed = true;
  bool learned_used = learned_.level_s <= state.own_level_s;
  state.level_s = learned_used ? learned_.level_s : state.own_level_s;
  state.learned_runs = learned_used ? learned_.runs : 0;
  state.earlier_runs = learned_.runs;
  state.threshold_s = stats::fast_threshold(state.level_s, rules_.fast_margin);
  return state;
}

std::vector<RunState> Judge::classify(const std::vector<RunRecord> &runs,
                                      const StateSummary &state) const {
  if (!state.probed) return std::vector<RunState>(runs.size(), RunState::unprobed);
  return classify_runs(runs, state.threshold_s, rules_);
}

Estimate Judge::estimate(const std::vector<double> &values_in_order, bool in_state) const {
  if (metric_ == Metric::instructions) {
    return Estimate{.interval = exact_interval(values_in_order), .exact = true};
  }
  stats::Interval interval = rules_.estimator == Estimator::signed_rank
                                ? stats::signed_rank_interval(values_in_order)
                                : stats::batched_median_interval(values_in_order, rules_.batches);
  return Estimate{.interval = interval,
                  .state_limited = in_state && too_few(static_cast<int>(values_in_order.size())),
                  .exact = false};
}

Estimate Judge::mean_estimate(const std::vector<Estimate> &parts) const {
  std::vector<stats::Interval> intervals;
  Estimate mean{.interval = {}, .state_limited = false, .exact = !parts.empty()};
  for (const Estimate &part : parts) {
    intervals.push_back(part.interval);
    mean.state_limited = mean.state_limited || part.state_limited;
    mean.exact = mean.exact && part.exact;
  }
  mean.interval = stats::geometric_mean_interval(intervals);
  return mean;
}

stats::Verdict Judge::verdict(const Estimate &ratio) const {
  if (!is_result(ratio)) return stats::Verdict::inconclusive;
  return stats::ratio_verdict(ratio.interval, rules_.equivalence_band);
}

EstimateChange Judge::change(const Estimate &before, const Estimate &after) const {
  EstimateChange change{before.interval, after.interval,
                        after.interval.estimate / before.interval.estimate, stats::Verdict::same};
  if (before.exact && after.exact) {
    double was = before.interval.estimate, now = after.interval.estimate;
    change.verdict = now > was   ? stats::Verdict::slower
                     : now < was ? stats::Verdict::faster
                                 : stats::Verdict::same;
    return change;
  }
  if (!is_result(before) || !is_result(after)) {
    change.verdict = stats::Verdict::inconclusive;
    return change;
  }
  const double band = rules_.equivalence_band;
  if (wholly_above(after.interval, before.interval) && change.shift > 1 + band) {
    change.verdict = stats::Verdict::slower;
  }
  if (wholly_above(before.interval, after.interval) && change.shift < 1 - band) {
    change.verdict = stats::Verdict::faster;
  }
  return change;
}

}  // namespace zel
