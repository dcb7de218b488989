/*
 * Sets one run's values against an earlier run's, program by program, and sorts out what changed
 * and what could not be compared. Both sides' records are first gathered into maps of values by
 * program. compare_runs has the judge turn each side's values into an estimate and weigh the two,
 * while uncompared_programs reads the same kind of map to say what a left-out program lacks. The
 * gate functions at the end work from those results alone and bring in the caller's percentage.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace zel {
namespace {

using ValuesByProgram = std::map<std::string, std::vector<double>>;

// The values under the metric of the runs that count, for the programs none of whose standing
// runs failed. Given the runs' states, only the fast-state runs give values, and a program
// without one has none.
ValuesByProgram successful_values(const std::vector<RunRecord> &runs, Metric metric,
                                  const std::vector<RunState> &states = {}) {
  ValuesByProgram values;
  std::vector<std::string> failed;
  for (size_t place = 0; place < runs.size(); place++) {
    const RunRecord &record = runs[place];
    if (!stands(record)) continue;
    // Noted before the test below, so a standing run that failed counts against its program even
    // where it would have given no value.
    if (record.measurement.outcome != Outcome::ok) failed.push_back(record.program);
    double value = value_under(metric, record.measurement);
    if (!enters_statistics(record) || std::isnan(value)) continue;
    // The entry is made before the state is looked at. A program whose counted runs were all slow
    // thus keeps an entry without values, and compare_runs reports it with 0 runs on that side
    // instead of dropping it without a gap to explain it.
    std::vector<double> &kept = values[record.program];
    if (states.empty() || states[place] == RunState::fast) kept.push_back(value);
  }
  // Erased only after the loop, since a program's good runs may come after its failed one and
  // would otherwise make the entry again.
  for (const std::string &program : failed) values.erase(program);
  return values;
}

bool has_run(const std::vector<RunRecord> &runs, const std::string &program) {
  return std::any_of(runs.begin(), runs.end(),
                     [&](const RunRecord &record) { return record.program == program; });
}

bool has_failed(const std::vector<RunRecord> &runs, const std::string &program) {
  return std::any_of(runs.begin(), runs.end(), [&](const RunRecord &record) {
    return record.program == program && stands(record) && record.measurement.outcome != Outcome::ok;
  });
}

// What one side lacks for a comparison of program, or nothing.
std::optional<Gap> side_gap(const std::vector<RunRecord> &runs, const ValuesByProgram &values,
                            const std::string &program, Gap absent, Gap failed, Gap untimed) {
  // The order matters: a failed program has no values either, so testing for values first would
  // call a failure untimed.
  if (!has_run(runs, program)) return absent;
  if (has_failed(runs, program)) return failed;
  if (!values.count(program)) return untimed;
  return std::nullopt;
}

// Whether the after interval lies wholly above the before one.
bool above(const stats::Interval &after, const stats::Interval &before) {
  // Strict, so intervals that only touch (before up to 1.05, after from 1.05) are not apart, and a
  // NaN bound gives false.
  return before.high < after.low;
}

}  // namespace

const char *change_verdict_name(stats::Verdict verdict) {
  if (verdict == stats::Verdict::inconclusive) return "too few runs to tell";
  return verdict == stats::Verdict::same ? "no change" : stats::verdict_name(verdict);
}

namespace {

// The parts of the program's counted run, or nothing.
const std::vector<PartCount> *counted_parts(const std::vector<RunRecord> &runs,
                                            const std::string &program) {
  // The first counted run with parts speaks for the program. The pointer leads into runs, which
  // must outlive its use.
  for (const RunRecord &record : runs) {
    if (record.program == program && enters_statistics(record) &&
        !record.measurement.parts.empty()) {
      return &record.measurement.parts;
    }
  }
  return nullptr;
}

// Which parts of a counted program changed, where both runs have parts.
void compare_parts(ProgramChange &change, const std::vector<RunRecord> &baseline,
                   const std::vector<RunRecord> &current) {
  const std::vector<PartCount> *before = counted_parts(baseline, change.program);
  const std::vector<PartCount> *after = counted_parts(current, change.program);
  if (!before || !after) return;
  change.parts_compared = true;
  // The current side goes first, so a positive difference is a part that grew.
  change.part_changes = part_differences(*after, *before);
  std::erase_if(change.part_changes,
                [](const PartDifference &difference) { return difference.instructions == 0; });
}

bool probed(const std::vector<RunRecord> &runs) {
  return std::any_of(runs.begin(), runs.end(),
                     [](const RunRecord &record) { return record.probe_s.has_value(); });
}

}  // namespace

std::vector<ProgramChange> compare_runs(const std::vector<RunRecord> &baseline,
                                        const std::vector<RunRecord> &current, const Judge &judge,
                                        const StateSummary &state) {
  const Metric metric = judge.metric();
  // All three are needed: without probes on one side its runs cannot be sorted by the threshold,
  // so both sides then use every counted run rather than set fast runs against mixed ones.
  const bool fast_state = state.probed && probed(baseline) && probed(current);
  auto values_of = [&](const std::vector<RunRecord> &runs) {
    return successful_values(runs, metric,
                             fast_state ? judge.classify(runs, state) : std::vector<RunState>{});
  };
  ValuesByProgram before = values_of(baseline), after = values_of(current);
  std::vector<ProgramChange> changes;
  // Walking the records rather than the map, which is sorted by name, keeps the order of first
  // appearance. A program has a record per run, so later ones are skipped once it has its change.
  for (const RunRecord &record : current) {
    auto old_values = before.find(record.program), new_values = after.find(record.program);
    if (old_values == before.end() || new_values == after.end()) continue;
    bool seen = std::any_of(changes.begin(), changes.end(), [&](const ProgramChange &change) {
      return change.program == record.program;
    });
    if (seen) continue;
    ProgramChange change;
    change.program = record.program;
    change.baseline_runs = static_cast<int>(old_values->second.size());
    change.current_runs = static_cast<int>(new_values->second.size());
    // Passing fast_state lets the judge mark a side with too few fast runs as state-limited, which
    // makes the change inconclusive.
    Estimate before_estimate = judge.estimate(old_values->second, fast_state);
    change.change = judge.change(before_estimate, judge.estimate(new_values->second, fast_state));
    // One side is enough to ask, because the same judge, and so the same metric, made both
    // estimates.
    change.exact = before_estimate.exact;
    change.fast_state = fast_state;
    if (change.exact) compare_parts(change, baseline, current);
    changes.push_back(change);
  }
  return changes;
}

const char *gap_name(Gap gap) {
  return words_in(gap_words, gap).name;
}

std::vector<UncomparedProgram> uncompared_programs(const std::vector<std::string> &programs,
                                                   const std::vector<RunRecord> &baseline,
                                                   const std::vector<RunRecord> &current,
                                                   Metric metric) {
  ValuesByProgram before = successful_values(baseline, metric),
                  after = successful_values(current, metric);
  std::vector<UncomparedProgram> uncompared;
  for (const std::string &program : programs) {
    // The current side is looked at only when the baseline lacks nothing, so each program gets one
    // gap at most.
    std::optional<Gap> gap = side_gap(baseline, before, program, Gap::absent_from_baseline,
                                      Gap::failed_in_baseline, Gap::untimed_in_baseline);
    if (!gap) {
      gap = side_gap(current, after, program, Gap::absent_from_this_run, Gap::failed_in_this_run,
                     Gap::untimed_in_this_run);
    }
    if (gap) uncompared.push_back(UncomparedProgram{program, *gap});
  }
  return uncompared;
}

// A single record with a count makes the whole set counted; an empty set is taken as time.
Metric metric_of(const std::vector<RunRecord> &runs) {
  bool counted = std::any_of(runs.begin(), runs.end(), [](const RunRecord &record) {
    return record.measurement.instructions.has_value();
  });
  return counted ? Metric::instructions : Metric::time;
}

bool regressed(const ProgramChange &program, double percent) {
  const EstimateChange &change = program.change;
  // For times the verdict need not be slower: a shift inside the judge's equivalence band still
  // regresses if the intervals are apart and percent is smaller than the band. With percent 5,
  // medians of 2.00 and 2.12 give a shift of 1.06, over the limit of 1.05; 2.08 gives 1.04 and
  // passes.
  bool told = program.exact || (change.verdict != stats::Verdict::inconclusive &&
                                above(change.after, change.before));
  return told && change.shift > 1 + percent / 100;
}

bool regressed(const std::vector<ProgramChange> &changes, double percent) {
  return std::any_of(changes.begin(), changes.end(),
                     [&](const ProgramChange &program) { return regressed(program, percent); });
}

// The pointers lead into changes, which must outlive the result and not be resized meanwhile.
std::vector<const ProgramChange *> too_few_to_tell(const std::vector<ProgramChange> &changes) {
  std::vector<const ProgramChange *> undecided;
  for (const ProgramChange &change : changes) {
    if (change.change.verdict == stats::Verdict::inconclusive) undecided.push_back(&change);
  }
  return undecided;
}

// The undecided pointers lead into comparison.changes, so the comparison must outlive the returned
// value.
GateFailures gate_failures(const Comparison &comparison, double percent) {
  return GateFailures{regressed(comparison.changes, percent), comparison.uncompared.size(),
                      too_few_to_tell(comparison.changes)};
}

}  // namespace zel
