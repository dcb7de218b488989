// A run against an earlier one: per program, the values of both under the metric (wall times, or
// instruction counts), each side estimated as a ratio is and the two estimates compared.
#pragma once

#include <string>
#include <vector>

#include "analysis.h"
#include "enum_words.h"
#include "judge.h"
#include "machine_state.h"
#include "metric.h"
#include "part_differences.h"
#include "run_record.h"
#include "stats.h"

namespace zel {

// A comparison's verdict as reports write it: the verdict's name, "no change" for the same and
// "too few runs to tell" for inconclusive.
const char *change_verdict_name(stats::Verdict verdict);

// One program of this run against the baseline.
struct ProgramChange {
  std::string program;
  int baseline_runs = 0;  // the values each side's estimate was made from
  int current_runs = 0;
  // Both sides' estimates (medians of the values under the metric, with their intervals), the
  // shift current / baseline and the verdict: slower, faster, same for no change, or inconclusive
  // for too few runs to tell.
  EstimateChange change;
  bool exact = false;  // counts: the estimates are the counts, and any change is real
  // Judged on the fast-state runs of both sides alone: the runs and estimates are theirs.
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

// Programs with runs that count (run_record.h) on both sides and none that failed, in the current
// runs' order of first appearance, each judged by the judge's change between its two sides'
// estimates, each the judge's estimate of the side's values under the metric in run order, as
// the ratios and the history's are. When both sides have probes and this run's state was probed
// (state, from its analysis), both sides' runs are classified by this run's threshold and only
// the fast-state ones give values, as a program's time depends on the machine's state. A side
// with too few values for an estimate leaves the program too few runs to tell. Counts are exact:
// the estimate is the count.
std::vector<ProgramChange> compare_runs(const std::vector<RunRecord> &baseline,
                                        const std::vector<RunRecord> &current, const Judge &judge,
                                        const StateSummary &state = {});

// What the runs measured: instructions when their timed runs carry cachegrind's counts.
Metric metric_of(const std::vector<RunRecord> &runs);

// The selected programs that compare_runs leaves out, in the order given, each with why; the
// baseline's side is named first when both lack runs.
std::vector<UncomparedProgram> uncompared_programs(const std::vector<std::string> &programs,
                                                   const std::vector<RunRecord> &baseline,
                                                   const std::vector<RunRecord> &current,
                                                   Metric metric);

// Whether the program is slower by more than percent with the two sides' intervals disjoint (for
// counts: by more than percent at all).
bool regressed(const ProgramChange &change, double percent);
// Whether some program is.
bool regressed(const std::vector<ProgramChange> &changes, double percent);

// The programs with too few runs on a side to tell a change (Verdict::inconclusive): the
// regression gate cannot pass them.
std::vector<const ProgramChange *> too_few_to_tell(const std::vector<ProgramChange> &changes);

// What keeps --fail-on-regression from passing: a program slower by more than the percentage,
// selected programs that could not be compared, and programs with too few runs to tell. The gate
// never passes what it cannot judge.
struct GateFailures {
  bool regressed = false;
  size_t uncompared = 0;
  std::vector<const ProgramChange *> undecided;

  bool any() const { return regressed || uncompared > 0 || !undecided.empty(); }
};
GateFailures gate_failures(const Comparison &comparison, double percent);

}  // namespace zel
