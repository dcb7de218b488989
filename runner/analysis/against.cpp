/*
 * Decides, program by program, whether a run of two builds passes the regression gate, and puts
 * the results that moved ahead of the rest. The gate walks the current side's programs and first
 * asks whether one is missing on a side. Only when both sides have timed runs does it look up the
 * program's paired ratio or its counted change, as the current metric says. Both lookups go by
 * program name, and a failure carries pointers into the analyses and the Against it was judged
 * from, so those must outlive it.
 */
#include "against.h"

#include <algorithm>
#include <optional>

namespace zel {
namespace {

const ProgramSummary *summary_of(const Analysis &analysis, const std::string &program) {
  for (const ProgramSummary &summary : analysis.programs) {
    if (summary.selected.program.name == program) return &summary;
  }
  return nullptr;
}

const RatioSummary *paired_ratio(const Against &against, const std::string &program) {
  for (const RatioSummary &ratio : against.paired) {
    // A paired ratio has the same program name as numerator and denominator, so matching the
    // numerator is enough.
    if (ratio.numerator == program) return &ratio;
  }
  return nullptr;
}

const ProgramChange *counted_change(const Against &against, const std::string &program) {
  for (const ProgramChange &change : against.counted) {
    if (change.program == program) return &change;
  }
  return nullptr;
}

bool moved(stats::Verdict verdict) {
  return verdict == stats::Verdict::slower || verdict == stats::Verdict::faster;
}

// Why a program whose two sides both ran fails the gate on its paired ratio, if it does.
std::optional<PairedFailure> paired_failure(const std::string &name, const Against &against,
                                            double percent) {
  const RatioSummary *ratio = paired_ratio(against, name);
  // A program without a ratio is a failure too, so a failed lookup cannot pass as no regression.
  if (!ratio) return PairedFailure{name, PairedGap::no_result, nullptr, nullptr};
  if (!is_result(*ratio)) return PairedFailure{name, PairedGap::no_result, ratio, nullptr};
  // Both conditions must hold. At 5 percent, an estimate of 1.06 with a low end of 1.01 fails; the
  // same estimate with a low end of 0.99 passes, and so does 1.04 with a low end of 1.02.
  if (ratio->interval.low > 1 && ratio->interval.estimate > 1 + percent / 100) {
    return PairedFailure{name, PairedGap::regressed, ratio, nullptr};
  }
  return std::nullopt;
}

// The same on its counts, which are exact: any growth beyond the percentage fails.
std::optional<PairedFailure> counted_failure(const std::string &name, const Against &against,
                                             double percent) {
  const ProgramChange *change = counted_change(against, name);
  if (!change) return PairedFailure{name, PairedGap::no_result, nullptr, nullptr};
  if (regressed(*change, percent)) {
    return PairedFailure{name, PairedGap::regressed, nullptr, change};
  }
  return std::nullopt;
}

// The program's failure on a side, if it has one. A side that failed or was not built is named
// before one that merely has no timed run: a failure on one side stops both, so the other side
// may never have had its turn.
std::optional<PairedFailure> missing(const ProgramSummary &program, const Against &against) {
  const std::string &name = program.selected.program.name;
  const ProgramSummary *other = summary_of(against.analysis, name);
  auto on = [&](Side side, const ProgramSummary *summary) {
    return PairedFailure{name, PairedGap::missing, nullptr, nullptr, side, summary};
  };
  if (program.state != ProgramState::ok) return on(Side::current, &program);
  // When the against side does not know the program at all, the failure's summary is null, so
  // whoever reads it must check.
  if (!other || other->state != ProgramState::ok) return on(Side::against, other);
  if (program.n == 0) return on(Side::current, &program);
  if (other->n == 0) return on(Side::against, other);
  return std::nullopt;
}

}  // namespace

std::vector<PairedFailure> missing_programs(const Analysis &current, const Against &against) {
  std::vector<PairedFailure> found;
  for (const ProgramSummary &program : current.programs) {
    if (std::optional<PairedFailure> failure = missing(program, against)) found.push_back(*failure);
  }
  return found;
}

std::vector<PairedFailure> paired_gate_failures(const Analysis &current, const Against &against,
                                                double percent) {
  std::vector<PairedFailure> failures;
  for (const ProgramSummary &program : current.programs) {
    const std::string &name = program.selected.program.name;
    std::optional<PairedFailure> failure = missing(program, against);
    // The ratio or count is judged only for a program present on both sides, so each program
    // yields at most one failure.
    if (!failure) {
      failure = current.metric == Metric::instructions ? counted_failure(name, against, percent)
                                                       : paired_failure(name, against, percent);
    }
    if (failure) failures.push_back(*failure);
  }
  return failures;
}

std::vector<ProgramChange> counted_changes(const std::vector<RunRecord> &against_runs,
                                           const std::vector<RunRecord> &current_runs,
                                           const Judge &judge) {
  return compare_runs(against_runs, current_runs, judge);
}

std::vector<const RatioSummary *> moved_first(const std::vector<RatioSummary> &paired) {
  std::vector<const RatioSummary *> sorted;
  for (const RatioSummary &ratio : paired) sorted.push_back(&ratio);
  // The partition is stable to keep the given order inside each group: with B and D moved, A B C D
  // becomes B D A C. The pointers refer to the caller's vector, which must stay alive and
  // unchanged while they are used.
  std::stable_partition(sorted.begin(), sorted.end(),
                        [](const RatioSummary *ratio) { return moved(ratio->verdict); });
  return sorted;
}

std::vector<const ProgramChange *> moved_first(const std::vector<ProgramChange> &counted) {
  std::vector<const ProgramChange *> sorted;
  for (const ProgramChange &change : counted) sorted.push_back(&change);
  std::stable_partition(sorted.begin(), sorted.end(),
                        [](const ProgramChange *change) { return moved(change->change.verdict); });
  return sorted;
}

}  // namespace zel
