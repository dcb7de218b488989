// A run against an earlier one: per program, the values of both under the metric (wall times, or
// instruction counts), tested for a shift.
#pragma once

#include <string>
#include <vector>

#include "enum_words.h"
#include "machine_state.h"
#include "metric.h"
#include "part_differences.h"
#include "run_record.h"
#include "stats.h"

namespace zel {

// Below this many runs on either side the U test's normal approximation is rough.
constexpr int few_runs = 9;
// A U test's p below this makes a shift significant.
constexpr double significance_level = 0.05;

struct ProgramChange {
  std::string program;
  int baseline_runs = 0;
  int current_runs = 0;
  double baseline_median = 0;  // of the values under the metric
  double current_median = 0;
  double median_change = 0;  // current / baseline - 1
  stats::UTest u_test;
  stats::Interval shift;                          // Hodges-Lehmann, as the ratio current / baseline
  stats::Verdict verdict = stats::Verdict::same;  // slower, faster, or same for no change
  bool exact = false;  // counts: the medians are the counts, and any change is real
  // Judged on the fast-state runs of both sides alone: the runs, medians and test are theirs.
  bool fast_state = false;
  // Counts: whether both runs have parts, and each part whose count changed (now minus baseline),
  // the parts that make the change first.
  bool parts_compared = false;
  std::vector<PartDifference> part_changes;
};

// Why a selected program has no change: which side lacks what.
enum class Gap {
  absent_from_baseline,  // the baseline has no run of it
  failed_in_baseline,    // a baseline run failed
  untimed_in_baseline,   // the baseline has only warm-up runs of it
  absent_from_this_run,  // not built, so never run
  failed_in_this_run,
  untimed_in_this_run,
  enumerator_count,
};
// Every gap's spellings, the only place they are written.
inline constexpr EnumWords<Gap> gap_words[] = {
    {Gap::absent_from_baseline, "absent from the baseline", "absent_from_baseline"},
    {Gap::failed_in_baseline, "failed in the baseline", "failed_in_baseline"},
    {Gap::untimed_in_baseline, "no timed runs in the baseline", "untimed_in_baseline"},
    {Gap::absent_from_this_run, "absent from this run", "absent_from_this_run"},
    {Gap::failed_in_this_run, "failed in this run", "failed_in_this_run"},
    {Gap::untimed_in_this_run, "no timed runs in this run", "untimed_in_this_run"},
};
static_assert(covers_enum(gap_words));
const char *gap_name(Gap gap);  // "absent from the baseline", ...

struct UncomparedProgram {
  std::string program;
  Gap gap;
};

// This run against an earlier one, as the results hold it.
struct Comparison {
  std::string baseline;  // the results folder or runs.csv given to --compare
  std::vector<ProgramChange> changes;
  std::vector<UncomparedProgram> uncompared;  // selected programs without a change
};

// The test between two samples of one quantity (wall times, or a ratio's per-round values): the
// U test and the Hodges-Lehmann shift. The verdict is slower or faster only when the U test is
// significant (p < significance_level) and the shift lies beyond 1 ± stats::equivalence_band;
// inconclusive when the samples are too small for the test ever to be significant (3 against 3,
// say), which reports call "too few runs to tell"; otherwise the same, "no change". Counts repeat
// exactly, so with Metric::instructions there is nothing to test: any difference of the medians
// is a real change, and the shift is their exact ratio.
struct Shift {
  stats::UTest u_test;
  stats::Interval shift;  // as the ratio after / before
  stats::Verdict verdict = stats::Verdict::same;
};
// A comparison's verdict as reports write it: the verdict's name, and "no change" for the same.
const char *change_verdict_name(stats::Verdict verdict);
Shift test_shift(const std::vector<double> &before, const std::vector<double> &after,
                 Metric metric);

// One side of a comparison: a quantity's estimate by ratio_interval (analysis.h), made from its
// fast-state values where its runs were probed and from every value where they were not, and
// whether too few fast-state values left it no result.
struct Estimate {
  stats::Interval interval;
  bool state_limited = false;
};

// A change between two estimates of one quantity.
struct EstimateChange {
  stats::Interval before, after;
  double shift = NAN;  // after.estimate / before.estimate
  stats::Verdict verdict = stats::Verdict::same;
};

// The change between two estimates, each by the estimator the quantity's own interval comes from.
// Slower or faster only when the two intervals are disjoint and the shift lies beyond 1 ±
// stats::equivalence_band: each interval already answers for a drift within its run, which a test
// of the two runs' values as independent draws does not. Inconclusive ("too few runs to tell")
// when a side is state-limited or its interval is unbounded (fewer than 6 values); otherwise the
// same, "no change". Counts repeat exactly, so with Metric::instructions any move of the
// estimates is a change.
EstimateChange estimate_change(const Estimate &before, const Estimate &after, Metric metric);

// Programs with runs that count (run_record.h) on both sides and none that failed, in the current
// runs' order of first appearance, each with the verdict of test_shift on their values under the
// metric. When both sides have probes and a threshold is given (this run's, from its analysis),
// both sides' runs are classified by it and only the fast-state ones are compared, as a program's
// time depends on the machine's state; a program with too few of them on a side is inconclusive.
std::vector<ProgramChange> compare_runs(const std::vector<RunRecord> &baseline,
                                        const std::vector<RunRecord> &current, Metric metric,
                                        double threshold_s = NAN);

// What the runs measured: instructions when their timed runs carry cachegrind's counts.
Metric metric_of(const std::vector<RunRecord> &runs);

// The selected programs that compare_runs leaves out, in the order given, each with why; the
// baseline's side is named first when both lack runs.
std::vector<UncomparedProgram> uncompared_programs(const std::vector<std::string> &programs,
                                                   const std::vector<RunRecord> &baseline,
                                                   const std::vector<RunRecord> &current,
                                                   Metric metric);

// Whether some program is significantly (for counts: at all) slower by more than percent.
bool regressed(const std::vector<ProgramChange> &changes, double percent);

// The programs whose runs are too few for the test to tell a change (Verdict::inconclusive):
// the regression gate cannot pass them.
std::vector<const ProgramChange *> too_few_to_tell(const std::vector<ProgramChange> &changes);

}  // namespace zel
