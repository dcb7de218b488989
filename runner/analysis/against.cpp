#include "against.h"

#include <algorithm>
#include <optional>

namespace zel {
namespace {

const ProgramSummary *summary_of(const Analysis &analysis, const std::string &program) {
  for (const ProgramSummary &summary : analysis.programs) {
    if (summary.target.program.name == program) return &summary;
  }
  return nullptr;
}

const RatioSummary *paired_ratio(const Against &against, const std::string &program) {
  for (const RatioSummary &ratio : against.paired) {
    if (ratio.numerator == program) return &ratio;
  }
  return nullptr;
}

bool moved(const RatioSummary &ratio) {
  return ratio.verdict == stats::Verdict::slower || ratio.verdict == stats::Verdict::faster;
}

// The program's failure on a side, if it has one.
std::optional<PairedFailure> missing(const ProgramSummary &program, const Against &against) {
  const std::string &name = program.target.program.name;
  const ProgramSummary *other = summary_of(against.analysis, name);
  if (program.state != ProgramState::ok || program.n == 0) {
    return PairedFailure{name, PairedGap::missing, nullptr, Side::current, &program};
  }
  if (!other || other->state != ProgramState::ok || other->n == 0) {
    return PairedFailure{name, PairedGap::missing, nullptr, Side::against, other};
  }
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
    const std::string &name = program.target.program.name;
    if (std::optional<PairedFailure> failure = missing(program, against)) {
      failures.push_back(*failure);
    } else if (const RatioSummary *ratio = paired_ratio(against, name); !ratio) {
      failures.push_back({name, PairedGap::no_result, nullptr, Side::current, nullptr});
    } else if (!is_result(*ratio)) {
      failures.push_back({name, PairedGap::no_result, ratio, Side::current, nullptr});
    } else if (ratio->interval.low > 1 && ratio->interval.estimate > 1 + percent / 100) {
      failures.push_back({name, PairedGap::regressed, ratio, Side::current, nullptr});
    }
  }
  return failures;
}

std::vector<const RatioSummary *> moved_first(const std::vector<RatioSummary> &paired) {
  std::vector<const RatioSummary *> sorted;
  for (const RatioSummary &ratio : paired) sorted.push_back(&ratio);
  std::stable_partition(sorted.begin(), sorted.end(),
                        [](const RatioSummary *ratio) { return moved(*ratio); });
  return sorted;
}

}  // namespace zel
