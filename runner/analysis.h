// From run records to summaries: per program statistics and the paired ratios that make the
// headline (each build against its workload's reference, the mode costs, the suite scores).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "metric.h"
#include "schedule.h"
#include "stats.h"

namespace zel {

enum class ProgramState {
  ok,
  not_built,
  failed,  // a run failed, so the program has no statistics
};

struct ProgramSummary {
  Target target;
  ProgramState state = ProgramState::ok;
  std::optional<RunRecord> failure;  // the first failed run
  std::vector<double> times;         // wall times of the timed rounds, in round order
  int n = 0;
  double min = 0, median = 0, mean = 0, stddev = 0, mad = 0;
  int outliers = 0;
  double peak_kib = 0;              // median over the timed runs
  double user_s = 0, system_s = 0;  // medians
  double cpu_ratio = 0;             // (user + system) / wall, from the medians
  // Medians of what the processor's counters saw, where every timed run has them.
  std::optional<double> cycles, retired_instructions;
};

// A program's state as reports show it: "ok", "not built", or the failed run's class ("exit 3",
// "timeout", ...).
std::string state_name(const ProgramSummary &program);

// How every ratio is estimated, as the reports name it.
constexpr const char *ratio_estimator =
    "median of the per-round ratios, with its exact distribution-free 95% interval from order "
    "statistics";

enum class RatioKind {
  reference,      // a build against its workload's reference
  collector,      // a mode cost: collected / uncollected
  bounds_checks,  // a mode cost: folded / unchecked
  folding,        // a mode cost: collected / folded
  suite,          // a mode's score over every workload it has a ratio to the reference for
  shared_suite,   // a mode's score over the workloads all suite scores span
};
// "reference", "collector", "bounds checks", "folding", "suite", "shared suite"
const char *ratio_kind_name(RatioKind kind);
bool is_mode_cost(RatioKind kind);
bool is_suite_score(RatioKind kind);  // a suite or shared suite score

struct RatioSummary {
  RatioKind kind = RatioKind::reference;
  std::string subject;                 // the workload, or the mode of a suite score
  std::vector<std::string> workloads;  // the ratio's workload, or those a suite score spans
  std::string numerator;               // program name, or the mode of a suite score
  std::string denominator;             // program name, or "reference"
  std::vector<std::string> programs;   // every program whose runs make the values
  std::vector<double> values;          // one per round where both sides ran
  std::vector<int> rounds;             // the round of each value
  stats::Interval interval;
  stats::Verdict verdict = stats::Verdict::inconclusive;
  bool exact = false;  // a ratio of counts: the interval is the estimate itself
};

struct Analysis {
  // Time: the programs' values are wall times. Instructions: they are counts, one run each, and
  // every ratio is exact.
  Metric metric = Metric::time;
  std::vector<ProgramSummary> programs;  // in manifest order
  std::vector<RatioSummary> ratios;
  double widest = 0;  // the widest relative half-width over all ratios; 0 without ratios
};

// Coefficients of variation above 5% as warning lines for the noise report.
std::vector<std::string> variation_warnings(const Analysis &analysis);

Analysis analyse(const std::vector<Target> &targets, const std::vector<RunRecord> &runs,
                 Metric metric = Metric::time);

// The widest ratio, and the programs of every ratio wider than the target half-width.
Precision precision(const Analysis &analysis, double target_half_width);

// The workloads and modes in their reporting order.
const std::vector<std::string> &workload_order();
const std::vector<std::string> &mode_order();

}  // namespace zel
