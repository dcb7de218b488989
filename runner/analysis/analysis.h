// From run records to summaries: per program statistics and the paired ratios that make the
// headline (each build against its workload's reference, the mode costs, the suite scores).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "enum_words.h"
#include "judge.h"
#include "machine_state.h"
#include "metric.h"
#include "mode_table.h"
#include "schedule.h"
#include "stats.h"

namespace zel {

enum class ProgramState {
  ok,
  not_built,
  failed,      // a run failed, so the program has no statistics
  unmeasured,  // every run was disturbed and given up, so none counts: a problem, not a gap
  enumerator_count,
};
// Every state's spellings, the only place they are written; a failed program is shown by its
// failed run's class instead (outcome_name).
inline constexpr EnumWords<ProgramState> program_state_words[] = {
    {ProgramState::ok, "ok", "ok"},
    {ProgramState::not_built, "not built", "not_built"},
    {ProgramState::failed, "failed", "failed"},
    {ProgramState::unmeasured, "no undisturbed run", "unmeasured"},
};
static_assert(covers_enum(program_state_words));

struct ProgramSummary {
  SelectedProgram selected;
  ProgramState state = ProgramState::ok;
  std::optional<RunRecord> failure;  // the first failed run
  std::vector<double> values;        // under the metric, one per timed round, in round order
  int n = 0;
  double min = 0, median = 0, mean = 0, stddev = 0, mad = 0;
  int outliers = 0;
  std::optional<double> peak_kib;   // median over the timed runs; none for counted ones
  double user_s = 0, system_s = 0;  // medians
  double cpu_ratio = 0;             // (user + system) / wall, from the medians
  // Medians of what the processor's counters saw, where every timed run has them.
  std::optional<double> cycles, retired_instructions;
  // A counted program's instructions by part (parts.tsv), from its counted run.
  std::vector<PartCount> parts;
};

// What became of a program as reports show it: "ok", "not built", or the failed run's class
// ("exit 3", "timeout", ...).
std::string outcome_name(const ProgramSummary &program);

enum class RatioKind {
  reference,     // a build against its workload's reference
  mode_cost,     // two builds of one workload whose modes differ in one switch (the mode table)
  suite,         // a mode's score over every workload it has a ratio to the reference for
  shared_suite,  // a mode's score over the workloads all suite scores span
  paired,        // a program against itself from a second build (--against)
  enumerator_count,
};
// Every kind's spellings, the only place they are written; a mode cost is shown by the cost's
// own name instead (ratio_kind_name).
inline constexpr EnumWords<RatioKind> ratio_kind_words[] = {
    {RatioKind::reference, "reference", "reference"},
    {RatioKind::mode_cost, "mode cost", "mode_cost"},
    {RatioKind::suite, "suite", "suite"},
    {RatioKind::shared_suite, "shared suite", "shared_suite"},
    {RatioKind::paired, "paired", "paired"},
};
static_assert(covers_enum(ratio_kind_words));
bool is_suite_score(RatioKind kind);  // a suite or shared suite score

struct RatioSummary {
  RatioKind kind = RatioKind::reference;
  std::string cost;                    // a mode cost's name ("collector"), else empty
  std::string subject;                 // the workload, or the mode of a suite score
  std::vector<std::string> workloads;  // the ratio's workload, or those a suite score spans
  std::string numerator;               // program name, or the mode of a suite score
  std::string denominator;             // program name, or "reference"
  std::vector<std::string> programs;   // every program whose runs make the values
  std::vector<double> values;          // one per round where both sides ran, in round order
  std::vector<int> rounds;             // the round of each value
  // The state of each value's round: fast when the runs of both sides (of every workload, for a
  // suite score) were in the fast state, unprobed when one of them has no probe.
  std::vector<RunState> states;
  int fast_rounds = 0;  // for a suite score, the fewest of its workloads' ratios
  stats::Interval interval;
  stats::Verdict verdict = stats::Verdict::inconclusive;
  bool exact = false;  // a ratio of counts: the interval is the estimate itself
  // With probed runs, interval is the estimate from the fast-state rounds alone, or from every
  // round where every_round; without, from every round. The estimate from the slow-state rounds, beside it, where there are enough.
  std::optional<stats::Interval> slow;
  // Fewer than min_state_rounds fast-state rounds: the interval is no result and the verdict is
  // inconclusive.
  bool state_limited = false;
  // The fast and slow states' estimates agreed, so interval is from every round (not for a suite
  // score, whose estimate comes from its workloads').
  bool every_round = false;

  Estimate estimate() const { return Estimate{interval, state_limited, exact}; }
  // The rounds the estimate is from: the fast-state ones, or every round where the states agreed
  // or no run was probed.
  int rounds_used() const;
};

// Whether the ratio's figure is a result, as the judge decided (is_result of its estimate), and
// why not when it is none.
inline bool is_result(const RatioSummary &ratio) {
  return is_result(ratio.estimate());
}
inline std::optional<NoResult> no_result(const RatioSummary &ratio) {
  return no_result(ratio.estimate());
}

struct Analysis {
  // Time: the programs' values are wall times. Instructions: they are counts, one run each, and
  // every ratio is exact. Set by analyse, from the metric its caller measured.
  Metric metric = Metric::time;
  std::vector<ProgramSummary> programs;  // in manifest order
  std::vector<std::string> workloads;    // the programs' workloads, in manifest order
  std::vector<std::string> modes;        // the programs' modes, in the mode table's order
  std::vector<ModeCost> mode_costs;      // every cost the mode table gives, in its order
  std::vector<RatioSummary> ratios;
  // The widest relative half-width over all ratios, a state-limited one counting as unbounded;
  // 0 without ratios.
  double widest = 0;
  StateSummary state;
  JudgeRules rules;  // what the judge judged by
  // The programs that vary by themselves, as the judge found them, in manifest order.
  std::vector<SelfVaryingProgram> self_varying;
};

// "reference", "suite", "shared suite", or a mode cost's own name: the ratio's kind as the
// reports and results.json name it.
std::string ratio_kind_name(const RatioSummary &ratio);

// A program whose coefficient of variation exceeds this gets a warning in the noise report.
constexpr double variation_warning_level = 0.05;

// A program whose runs vary more than variation_warning_level: the machine may be busy.
struct VariableProgram {
  std::string program;
  double variation = 0;  // the coefficient of variation of its values
};

// The programs whose coefficient of variation exceeds variation_warning_level, in the analysis's
// order.
std::vector<VariableProgram> variable_programs(const Analysis &analysis);

// The runs that count (run_record.h), each by its value under the judge's metric, every ratio
// estimated and given its verdict by the judge.
Analysis analyse(const std::vector<SelectedProgram> &selection, const std::vector<RunRecord> &runs,
                 const ModeTable &modes, const Judge &judge);
// The same by the runner's own rules.
Analysis analyse(const std::vector<SelectedProgram> &selection, const std::vector<RunRecord> &runs,
                 const ModeTable &modes, Metric metric, const LearnedLevel &learned = {});

// With a second build (--against): each selected program run on both sides, in the selection's
// order, with its paired ratio, per round its current side's value over its against side's, made
// and judged as a ratio to the reference is, the rounds' states from the probes of every run of
// both sides. A program that failed or has no counted run on a side has none. runs: both sides'.
std::vector<RatioSummary> against_ratios(const std::vector<SelectedProgram> &selection,
                                         const std::vector<RunRecord> &runs, const Judge &judge);

// Whether one of the programs whose runs make the ratio's values varies by itself.
bool rests_on_self_varying(const RatioSummary &ratio,
                           const std::vector<SelfVaryingProgram> &self_varying);

// The widest ratio, and the programs of every ratio that wants more rounds: wider than the target
// half-width, or state-limited (which counts as unbounded). A suite score wants no rounds of its
// own: it rests on its workloads' ratios, each of which wants rounds only while it is short of the
// target itself.
Precision precision(const std::vector<RatioSummary> &ratios, double target_half_width);
// The same, and the programs of every ratio resting on a program that varies by itself: its next
// runs may fall otherwise however narrow its interval looks, so it gets more runs while the
// budget lasts.
Precision precision(const Analysis &analysis, double target_half_width);

}  // namespace zel
