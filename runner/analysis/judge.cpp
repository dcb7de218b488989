/*
 * Judges measured values: estimates them with an interval, gives verdicts on ratios and changes,
 * and finds programs that vary by themselves. Probed runs go through state_of first, since
 * classify needs the threshold in the summary it returns. Values then become an Estimate, the
 * common form that verdict, change, state_moves and mean_estimate work on. The metric, learned
 * level and rules set at construction steer it all; under a metric of counts, the machine's state
 * and self-variation play no part.
 */
#include "judge.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include "fast_state.h"

namespace zel {
namespace {

// A count repeats exactly, so its estimate is its median with an interval of that one point.
stats::Interval exact_interval(const std::vector<double> &values) {
  // Without values the estimate is NaN, though the confidence stays 1, so it is the finiteness
  // test in no_result that keeps an empty count from passing as a result.
  double estimate = values.empty() ? NAN : stats::median(values);
  return stats::Interval{estimate, estimate, estimate, 1};
}

// Whether the after interval lies wholly above the before one.
bool wholly_above(const stats::Interval &after, const stats::Interval &before) {
  // Strict, so intervals that merely touch are not apart.
  return before.high < after.low;
}

// The interquartile range over the median: a spread that a few stray runs do not move, but a
// program that often runs at another speed does.
double relative_spread(const std::vector<double> &values) {
  // A median of zero makes this infinite or NaN; self_varying drops such a spread.
  return (stats::quantile(values, 0.75) - stats::quantile(values, 0.25)) / stats::median(values);
}

std::vector<double> values_of(const ProgramValues &program) {
  std::vector<double> values;
  for (const auto &[round, value] : program.by_round) values.push_back(value);
  return values;
}

// Each round's shared factor: the median, over the programs with a value in the round, of that
// value over the program's median. A round of fewer than three has none: with two, each program's
// deviation would move the factor as much as the other's.
std::map<int, double> shared_factors(const std::vector<const ProgramValues *> &programs) {
  // With medians 10, 20 and 40, a round of 11, 22 and 40 gives 1.1, 1.1 and 1.0, so its factor is
  // 1.1: the round ran slow for the programs together. Dividing by each program's own median first
  // lets long and short programs weigh the same.
  std::map<int, std::vector<double>> relative;
  for (const ProgramValues *program : programs) {
    const double median = stats::median(values_of(*program));
    for (const auto &[round, value] : program->by_round) relative[round].push_back(value / median);
  }
  std::map<int, double> factors;
  for (const auto &[round, values] : relative) {
    if (values.size() >= 3) factors[round] = stats::median(values);
  }
  return factors;
}

// The values a program's spread is taken from: each over its round's shared factor, rounds
// without one left out.
std::vector<double> within_rounds(const ProgramValues &program,
                                  const std::map<int, double> &factors) {
  // May return fewer values than the program has rounds, so the caller must check the number
  // again.
  std::vector<double> values;
  for (const auto &[round, value] : program.by_round) {
    auto factor = factors.find(round);
    if (factor != factors.end()) values.push_back(value / factor->second);
  }
  return values;
}

}  // namespace

std::optional<NoResult> no_result(const Estimate &estimate) {
  // Comes first, so a state-limited estimate is reported as such even when its interval is also
  // unusable.
  if (estimate.state_limited) return NoResult::state_limited;
  if (estimate.interval.confidence > 0 && std::isfinite(estimate.interval.estimate)) {
    return std::nullopt;
  }
  return NoResult::too_few_runs;
}

bool is_result(const Estimate &estimate) {
  return !no_result(estimate);
}

Judge::Judge(Metric metric, const LearnedLevel &learned, const JudgeRules &rules)
    : metric_(metric), learned_(learned), rules_(rules) {}

StateSummary Judge::state_of(const std::vector<RunRecord> &runs) const {
  StateSummary state;
  if (counts()) return state;
  state.own_level_s = own_fast_level(runs, rules_);
  // No level could be taken from these runs: the summary stays unprobed, which makes classify mark
  // every run unprobed and leaves the threshold unused.
  if (std::isnan(state.own_level_s)) return state;
  state.probed = true;
  // The lower, faster level wins, and a tie goes to the learned one. Runs made wholly in a slow
  // state would otherwise set their own slow level and pass as fast.
  bool learned_used = learned_.level_s <= state.own_level_s;
  state.level_s = learned_used ? learned_.level_s : state.own_level_s;
  // Zero says the learned level was not used, while earlier_runs tells how many runs stood behind
  // it either way.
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
  // Counts ignore in_state: they are exact whatever state the machine was in.
  if (counts()) {
    return Estimate{.interval = exact_interval(values_in_order), .exact = true};
  }
  stats::Interval interval = rules_.estimator == Estimator::signed_rank
                                ? stats::signed_rank_interval(values_in_order)
                                : stats::batched_median_interval(values_in_order, rules_.batches);
  // The interval is filled in even when state-limited, so it can still be shown; is_result is what
  // tells callers not to rely on it.
  return Estimate{.interval = interval,
                  .state_limited = in_state && too_few(static_cast<int>(values_in_order.size())),
                  .exact = false};
}

// Answers true whenever agreement cannot be shown, so fast and slow rounds are pooled only on
// evidence. A least of zero or below turns pooling off, and passing the size check means fast is
// not empty, which the range below relies on.
bool Judge::state_moves(const std::vector<double> &fast, const Estimate &slow) const {
  const int least = rules_.least_fast_rounds_to_agree;
  if (least <= 0 || static_cast<int>(fast.size()) < least || !is_result(slow)) return true;
  // Too few fast rounds for an interval: their range stands in for it, which holds the median of
  // their distribution less often than an interval would, so the test fails more often.
  const Estimate fast_estimate = estimate(fast);
  stats::Interval f = fast_estimate.interval;
  if (!is_result(fast_estimate)) {
    f.low = *std::min_element(fast.begin(), fast.end());
    f.high = *std::max_element(fast.begin(), fast.end());
  }
  const stats::Interval &s = slow.interval;
  // Each estimate must lie in the other's interval. A NaN estimate fails these comparisons and so
  // counts as moving.
  bool each_within_other = f.low <= s.estimate && s.estimate <= f.high && s.low <= f.estimate &&
                           f.estimate <= s.high;
  // Wide intervals can hold each other's estimates by lack of precision alone, so the distance is
  // bounded too. The logarithm treats both directions alike: with a band of 0.01, a slow estimate
  // 2% above the fast one gives 0.0198 and counts as moving.
  return !each_within_other || std::abs(std::log(s.estimate / f.estimate)) > rules_.equivalence_band;
}

Estimate Judge::mean_estimate(const std::vector<Estimate> &terms) const {
  std::vector<stats::Interval> intervals;
  // One state-limited term limits the mean, and one inexact term makes it inexact. Starting exact
  // from !terms.empty() keeps a mean of nothing from being called exact.
  Estimate mean{.interval = {}, .state_limited = false, .exact = !terms.empty()};
  for (const Estimate &term : terms) {
    intervals.push_back(term.interval);
    mean.state_limited = mean.state_limited || term.state_limited;
    mean.exact = mean.exact && term.exact;
  }
  mean.interval = stats::geometric_mean_interval(intervals, rules_.score_term_errors);
  return mean;
}

stats::Verdict Judge::verdict(const Estimate &ratio) const {
  if (!is_result(ratio)) return stats::Verdict::inconclusive;
  return stats::ratio_verdict(ratio.interval, rules_.equivalence_band);
}

EstimateChange Judge::change(const Estimate &before, const Estimate &after) const {
  EstimateChange change{before.interval, after.interval,
                        after.interval.estimate / before.interval.estimate, stats::Verdict::same};
  // Must precede the interval tests: between two counts any difference is real, so the equivalence
  // band does not apply.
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
  // Both the gap between intervals and the size of the shift must hold, else the verdict stays
  // same. With a band of 0.01, 10 [9.9, 10.1] against 10.3 [10.2, 10.4] is slower: 10.1 < 10.2 and
  // the shift is 1.03.
  const double band = rules_.equivalence_band;
  if (wholly_above(after.interval, before.interval) && change.shift > 1 + band) {
    change.verdict = stats::Verdict::slower;
  }
  if (wholly_above(before.interval, after.interval) && change.shift < 1 - band) {
    change.verdict = stats::Verdict::faster;
  }
  return change;
}

std::vector<SelfVaryingProgram> Judge::self_varying(
    const std::vector<ProgramValues> &programs) const {
  if (counts()) return {};
  std::vector<const ProgramValues *> enough;
  for (const ProgramValues &program : programs) {
    // Sparse programs are dropped before the factors are made, so their unsteady medians do not
    // shift a round's factor. The pointers refer into programs, which outlives them.
    if (!too_few(static_cast<int>(program.by_round.size()))) enough.push_back(&program);
  }
  const bool within = rules_.self_varying_spread == SpreadOf::within_rounds;
  const std::map<int, double> factors = within ? shared_factors(enough) : std::map<int, double>{};
  std::vector<const ProgramValues *> judged;
  std::vector<double> spreads;
  for (const ProgramValues *program : enough) {
    std::vector<double> values = within ? within_rounds(*program, factors) : values_of(*program);
    // Checked again because rounds without a shared factor have dropped out.
    if (too_few(static_cast<int>(values.size()))) continue;
    double spread = relative_spread(values);
    if (!std::isfinite(spread)) continue;
    // judged and spreads grow together: an index means the same program in both.
    judged.push_back(program);
    spreads.push_back(spread);
  }
  std::vector<SelfVaryingProgram> found;
  // A spread is judged only against other programs', so a lone program cannot be judged.
  if (judged.size() < 2) return found;
  for (size_t i = 0; i < judged.size(); i++) {
    // The program's own spread is left out so that it cannot raise the bar it is held to. With
    // spreads 0.01, 0.012, 0.014 and 0.08, a factor of 3 and a floor of 0.02, the last faces 0.036
    // and is found. The floor matters when the others are so steady that a multiple of their
    // spread is still tiny.
    std::vector<double> others = spreads;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
    double others_spread = stats::median(others);
    if (spreads[i] < rules_.self_varying_floor ||
        spreads[i] < rules_.self_varying_factor * others_spread) {
      continue;
    }
    // The reported number, low and high are of the values as measured, even where the spread was
    // taken within rounds. The vector is named because low and high point into it.
    const std::vector<double> values = values_of(*judged[i]);
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    found.push_back(SelfVaryingProgram{judged[i]->program, static_cast<int>(values.size()), *low,
                                       *high, spreads[i], others_spread});
  }
  return found;
}

}  // namespace zel
