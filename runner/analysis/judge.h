// The one place that decides what runs say. Built once per run from the metric, the fast level
// earlier runs learned and the tuned constants (judge_rules.h), it alone classifies runs into the
// machine's states, makes an estimate (exact for counts, by construction), decides whether an
// estimate is a result (not state-limited, not too few runs), gives a ratio its verdict, judges
// the change between two estimates and names the programs that vary by themselves. The analysis,
// --compare, the history's steps and the studies all ask it; reports and pages only ask whether a
// figure is a result (is_result).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "enum_words.h"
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

// Why an estimate is no result.
enum class NoResult {
  state_limited,  // fewer values in the fast state than make an estimate
  too_few_runs,   // too few values for a bounded interval, or none
  enumerator_count,
};
// Every reason's spellings, the only place they are written: its name is what the reports show in
// place of the figure.
inline constexpr EnumWords<NoResult> no_result_words[] = {
    {NoResult::state_limited, "state-limited", "state_limited"},
    {NoResult::too_few_runs, "too few runs", "too_few_runs"},
};
static_assert(covers_enum(no_result_words));

// Why the estimate is no result; none when it is one.
std::optional<NoResult> no_result(const Estimate &estimate);

// A program's values under the metric as the judge counts them, by round: those of its runs in
// the fast state where they were probed, every value where they were not.
struct ProgramValues {
  std::string program;
  std::map<int, double> by_round;
};

// A program whose run-to-run spread lies far beyond the other programs': something in the program
// itself, not the machine's state, moves its time, and its ratios rest on that.
struct SelfVaryingProgram {
  std::string program;
  int values = 0;
  double low = 0, high = 0;  // the lowest and highest of its values
  double spread = 0;         // its interquartile range over its median, as the rules take it
  double others_spread = 0;  // the median of the other programs' spreads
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

  // Whether the run was off its CPU for longer than the rules allow, and so slow whatever its
  // probe.
  bool off_its_cpu(const RunRecord &run) const {
    return zel::off_its_cpu(run.measurement, rules_.least_cpu_share);
  }

  // Each run's state, in the runs' order: fast when its smoothed probe is at most the state's
  // threshold and it was on its CPU for nearly all of its wall time; every run unprobed where the
  // state is.
  std::vector<RunState> classify(const std::vector<RunRecord> &runs,
                                 const StateSummary &state) const;

  // The estimate of a quantity from its values in round (or run) order: the median with its 95%
  // interval from order statistics, widened to the range of the batch medians (or as the rules'
  // estimator makes it); for counts the median itself, exactly. in_state: the values are those of the fast state, so fewer than
  // min_state_rounds of them leave it state-limited.
  Estimate estimate(const std::vector<double> &values_in_order, bool in_state = false) const;

  // Whether the machine's state moves a ratio, by its values in the fast state and its estimate
  // in the slow state: it does unless there are least_fast_rounds_to_agree fast values, the
  // slow estimate is a result and the two agree: each within the other's interval (the fast
  // values' range where they are too few for one) and within the equivalence band of each other.
  bool state_moves(const std::vector<double> &fast, const Estimate &slow) const;

  // The estimate of a geometric mean from its terms' estimates (a suite score from its
  // workloads'), its interval as score_term_errors says: state-limited when a term is.
  Estimate mean_estimate(const std::vector<Estimate> &terms) const;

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

  // The programs that vary by themselves, in the given order: a spread (SpreadOf) at least
  // self_varying_factor times the median of the other programs' spreads and at least
  // self_varying_floor. Only programs with min_state_rounds values or more, before and after
  // the rounds without a shared factor are left out, are judged or counted among the others, and
  // a program is judged only beside at least one other. Each found program's range and count are
  // of all its values. None for counts, which do not vary.
  std::vector<SelfVaryingProgram> self_varying(const std::vector<ProgramValues> &programs) const;

 private:
  // Whether the metric's values are counts, which repeat exactly and do not depend on the
  // machine's state: the one rule the judge has by metric.
  bool counts() const { return metric_ == Metric::instructions; }

  Metric metric_;
  LearnedLevel learned_;
  JudgeRules rules_;
};

}  // namespace zel
