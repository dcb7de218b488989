#include "compare.h"

#include <algorithm>
#include <map>

namespace zel {
namespace {

using TimesByProgram = std::map<std::string, std::vector<double>>;

// Timed wall times of the programs none of whose runs failed.
TimesByProgram successful_times(const std::vector<RunRecord> &runs) {
  TimesByProgram times;
  std::vector<std::string> failed;
  for (const RunRecord &record : runs) {
    if (record.repeated != RepeatReason::none) continue;
    if (record.measurement.outcome != Outcome::ok) failed.push_back(record.program);
    if (record.round > 0) times[record.program].push_back(record.measurement.wall_s);
  }
  for (const std::string &program : failed) times.erase(program);
  return times;
}

bool significant(const ProgramChange &change) {
  return change.u_test.p < 0.05;
}

}  // namespace

std::vector<ProgramChange> compare_runs(const std::vector<RunRecord> &baseline,
                                        const std::vector<RunRecord> &current) {
  TimesByProgram before = successful_times(baseline), after = successful_times(current);
  std::vector<ProgramChange> changes;
  for (const RunRecord &record : current) {
    auto old_times = before.find(record.program), new_times = after.find(record.program);
    if (old_times == before.end() || new_times == after.end()) continue;
    bool seen = std::any_of(changes.begin(), changes.end(), [&](const ProgramChange &change) {
      return change.program == record.program;
    });
    if (seen) continue;
    ProgramChange change;
    change.program = record.program;
    change.baseline_runs = static_cast<int>(old_times->second.size());
    change.current_runs = static_cast<int>(new_times->second.size());
    change.baseline_median = stats::median(old_times->second);
    change.current_median = stats::median(new_times->second);
    change.median_change = change.current_median / change.baseline_median - 1;
    change.u_test = stats::mann_whitney(old_times->second, new_times->second);
    change.shift = stats::hodges_lehmann_ratio(old_times->second, new_times->second);
    change.verdict = "no change";
    if (significant(change) && change.shift.estimate > 1.01) change.verdict = "slower";
    if (significant(change) && change.shift.estimate < 0.99) change.verdict = "faster";
    changes.push_back(change);
  }
  return changes;
}

bool regressed(const std::vector<ProgramChange> &changes, double percent) {
  return std::any_of(changes.begin(), changes.end(), [&](const ProgramChange &change) {
    return significant(change) && change.shift.estimate > 1 + percent / 100;
  });
}

}  // namespace zel
