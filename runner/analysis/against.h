// A run of two builds side by side (--against): the folders of both, the against side's runs and
// programs kept apart from the current side's, each program's paired ratio, and what keeps
// --fail-on-regression from passing on them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "compare.h"

namespace zel {

struct Against {
  std::string current_folder, folder;  // where each side's programs came from
  // The commit of the git work tree each folder lies in; none where there is none.
  std::optional<std::string> current_commit, commit;
  std::vector<SelectedProgram> selection;  // the against side's, one per current one
  std::vector<RunRecord> runs;  // the against side's, in run order
  // The against side's programs alone: their states, failures and figures. Its ratios say nothing
  // of the current build and are shown nowhere.
  Analysis analysis;
  // A timed run's: against_ratios, one per program run on both sides.
  std::vector<RatioSummary> paired;
  // A counted run's: one per program counted on both sides (counted_changes), no paired ratios.
  std::vector<ProgramChange> counted;
};

// With counts: each program counted on both sides, its count here against its count there, as
// --compare takes a counted baseline (the against side's runs in the baseline's place): both
// counts, their exact ratio current / against, the judge's verdict (any difference is a change)
// and the parts whose counts differ, those that make the difference first.
std::vector<ProgramChange> counted_changes(const std::vector<RunRecord> &against_runs,
                                           const std::vector<RunRecord> &current_runs,
                                           const Judge &judge);

// Why a program does not pass the gate on its paired ratio.
enum class PairedGap {
  regressed,  // the estimate lies beyond the allowed percentage, its interval wholly above 1
  no_result,  // too few pairs, or state-limited: the ratio's reason says which
  missing,    // not built, failed or never measured on a side: the side's state says which
};

struct PairedFailure {
  std::string program;
  PairedGap gap = PairedGap::missing;
  const RatioSummary *ratio = nullptr;      // time: regressed or no result
  const ProgramChange *change = nullptr;    // counts: regressed
  Side side = Side::current;                // missing: the side that lacks it
  const ProgramSummary *summary = nullptr;  // missing: the program on that side
};

// The selected programs missing on a side, in the selection's order: not built, failed or without a
// timed run there, the current side named first where both lack it.
std::vector<PairedFailure> missing_programs(const Analysis &current, const Against &against);

// Every selected program that fails the gate, in the selection's order: slower than 1 + percent/100
// with the interval wholly above 1 (counts, as the current side's metric says: a count more than
// percent above the other side's), without a result, or missing on a side. The gate never passes
// what it cannot judge.
std::vector<PairedFailure> paired_gate_failures(const Analysis &current, const Against &against,
                                                double percent);

// The paired ratios, the programs that moved (slower or faster) first, each group in the order
// given.
std::vector<const RatioSummary *> moved_first(const std::vector<RatioSummary> &paired);
// The same for counted programs: those whose count differs first.
std::vector<const ProgramChange *> moved_first(const std::vector<ProgramChange> &counted);

}  // namespace zel
