/*
 * Compares two sets of run records program by program and judges whether each program became
 * slower, faster or neither. Records are first gathered into one list of values per program, with
 * failed programs dropped; compare_runs then judges the programs that both sides have, by a
 * statistical test for times or by the plain ratio for instruction counts. uncompared_programs
 * gives the reason a requested program has no usable times on one side. regressed and
 * too_few_to_tell read the finished changes, so they come after compare_runs.
 */
#include "compare.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zel {
namespace {

using TimesByProgram = std::map<std::string, std::vector<double>>;

// Timed wall times (or counts) of the programs none of whose runs failed.
TimesByProgram successful_times(const std::vector<RunRecord> &runs, Metric metric = Metric::time) {
  TimesByProgram times;
  std::vector<std::string> failed;
  for (const RunRecord &record : runs) {
    if (record.repeated != RepeatReason::none) continue;
    const Measurement &m = record.measurement;
    // The outcome is tested before the round, so a failure in round 0 still rules the program out
    // although that round adds no value. Repeated records were skipped above and count for
    // neither.
    if (m.outcome != Outcome::ok) failed.push_back(record.program);
    if (record.round == 0) continue;
    if (metric == Metric::time) {
      times[record.program].push_back(m.wall_s);
    } else if (m.instructions) {
      times[record.program].push_back(static_cast<double>(*m.instructions));
    }
  }
  // Erasing waits until all records are read, because a failure may come after or before the
  // program's good runs. A program listed twice does no harm, as erasing a missing key does
  // nothing.
  for (const std::string &program : failed) times.erase(program);
  return times;
}

bool has_run(const std::vector<RunRecord> &runs, const std::string &program) {
  return std::any_of(runs.begin(), runs.end(),
                     [&](const RunRecord &record) { return record.program == program; });
}

bool has_failed(const std::vector<RunRecord> &runs, const std::string &program) {
  return std::any_of(runs.begin(), runs.end(), [&](const RunRecord &record) {
    return record.program == program && record.measurement.outcome != Outcome::ok;
  });
}

// What one side lacks for a comparison of program, or nothing.
std::optional<Gap> side_gap(const std::vector<RunRecord> &runs, const TimesByProgram &times,
                            const std::string &program, Gap absent, Gap failed, Gap untimed) {
  // The order matters: an absent or failed program has no times either, so testing for times first
  // would report it as untimed.
  if (!has_run(runs, program)) return absent;
  if (has_failed(runs, program)) return failed;
  if (!times.count(program)) return untimed;
  return std::nullopt;
}

bool significant(const stats::UTest &u_test) {
  return u_test.p < significance_level;
}

// Counts repeat exactly, so there is nothing to test: the change is the ratio of the counts.
void count_change(ProgramChange &change) {
  change.exact = true;
  double ratio = change.current_median / change.baseline_median;
  change.u_test = stats::UTest{0, change.current_median == change.baseline_median ? 1.0 : 0.0};
  change.shift = stats::Interval{ratio, ratio, ratio, 1};
  // Two zero counts give a NaN ratio, which fails both comparisons and ends as same, in line with
  // the p of 1 set above.
  change.verdict = ratio > 1   ? stats::Verdict::slower
                   : ratio < 1 ? stats::Verdict::faster
                               : stats::Verdict::same;
}

}  // namespace

Shift test_shift(const std::vector<double> &before, const std::vector<double> &after) {
  Shift shift{stats::mann_whitney(before, after), stats::hodges_lehmann_ratio(before, after),
              stats::Verdict::same};
  // With few runs even a complete separation of the two samples cannot reach significance, so
  // "same" would claim too much. In the exact two-sided form of the test, three runs against three
  // give a p of at least 2/20 = 0.1. The negated comparison also sends a NaN here.
  if (!(stats::smallest_p(before.size(), after.size()) < significance_level)) {
    shift.verdict = stats::Verdict::inconclusive;
    return shift;
  }
  const double band = stats::equivalence_band;
  // A verdict needs both a significant test and a shift outside the band. With a band of 0.02,
  // say, an estimate of 1.015 stays same however small p is.
  if (significant(shift.u_test) && shift.shift.estimate > 1 + band) {
    shift.verdict = stats::Verdict::slower;
  }
  if (significant(shift.u_test) && shift.shift.estimate < 1 - band) {
    shift.verdict = stats::Verdict::faster;
  }
  return shift;
}

const char *change_verdict_name(stats::Verdict verdict) {
  if (verdict == stats::Verdict::inconclusive) return "too few runs to tell";
  return verdict == stats::Verdict::same ? "no change" : stats::verdict_name(verdict);
}

// The result follows the order in which programs first appear in current. A program without usable
// values on either side is left out without notice here.
std::vector<ProgramChange> compare_runs(const std::vector<RunRecord> &baseline,
                                        const std::vector<RunRecord> &current, Metric metric) {
  TimesByProgram before = successful_times(baseline, metric),
                 after = successful_times(current, metric);
  std::vector<ProgramChange> changes;
  for (const RunRecord &record : current) {
    auto old_times = before.find(record.program), new_times = after.find(record.program);
    if (old_times == before.end() || new_times == after.end()) continue;
    // A program has a record for each of its runs, so only the first one that gets this far
    // produces a change.
    bool seen = std::any_of(changes.begin(), changes.end(), [&](const ProgramChange &change) {
      return change.program == record.program;
    });
    if (seen) continue;
    ProgramChange change;
    change.program = record.program;
    change.baseline_runs = static_cast<int>(old_times->second.size());
    change.current_runs = static_cast<int>(new_times->second.size());
    // Neither list can be empty, since successful_times creates an entry only when it adds a
    // value.
    change.baseline_median = stats::median(old_times->second);
    change.current_median = stats::median(new_times->second);
    // A fraction, not a percentage: medians of 2.0 and 2.2 give 0.1. For times it can differ from
    // the shift estimate, and the verdict rests on the estimate.
    change.median_change = change.current_median / change.baseline_median - 1;
    if (metric == Metric::instructions) {
      count_change(change);
      changes.push_back(change);
      continue;
    }
    Shift shift = test_shift(old_times->second, new_times->second);
    change.u_test = shift.u_test;
    change.shift = shift.shift;
    change.verdict = shift.verdict;
    changes.push_back(change);
  }
  return changes;
}

const char *gap_name(Gap gap) {
  switch (gap) {
    case Gap::absent_from_baseline:
      return "absent from the baseline";
    case Gap::failed_in_baseline:
      return "failed in the baseline";
    case Gap::untimed_in_baseline:
      return "no timed runs in the baseline";
    case Gap::absent_from_this_run:
      return "absent from this run";
    case Gap::failed_in_this_run:
      return "failed in this run";
    case Gap::untimed_in_this_run:
      return "no timed runs in this run";
  }
  return "?";
}

std::vector<UncomparedProgram> uncompared_programs(const std::vector<std::string> &programs,
                                                   const std::vector<RunRecord> &baseline,
                                                   const std::vector<RunRecord> &current) {
  // Values are gathered by the default metric, time, so the gaps concern timed runs whichever
  // metric is being compared.
  TimesByProgram before = successful_times(baseline), after = successful_times(current);
  std::vector<UncomparedProgram> uncompared;
  for (const std::string &program : programs) {
    std::optional<Gap> gap = side_gap(baseline, before, program, Gap::absent_from_baseline,
                                      Gap::failed_in_baseline, Gap::untimed_in_baseline);
    // The current side is examined only when the baseline has no gap, so a program lacking on both
    // sides is listed once, with its baseline reason.
    if (!gap) {
      gap = side_gap(current, after, program, Gap::absent_from_this_run, Gap::failed_in_this_run,
                     Gap::untimed_in_this_run);
    }
    if (gap) uncompared.push_back(UncomparedProgram{program, *gap});
  }
  return uncompared;
}

// One record with a count is enough to choose instructions for the whole set; an empty set gives
// time.
Metric metric_of(const std::vector<RunRecord> &runs) {
  bool counted = std::any_of(runs.begin(), runs.end(), [](const RunRecord &record) {
    return record.measurement.instructions.has_value();
  });
  return counted ? Metric::instructions : Metric::time;
}

bool regressed(const std::vector<ProgramChange> &changes, double percent) {
  return std::any_of(changes.begin(), changes.end(), [&](const ProgramChange &change) {
    // The caller's threshold is used here instead of the verdict and its band: 5 percent asks for
    // an estimate above 1.05. For counts, 0 percent flags any increase.
    return significant(change.u_test) && change.shift.estimate > 1 + percent / 100;
  });
}

// The pointers refer to elements of changes, so that vector must outlive the result and must not
// be resized meanwhile.
std::vector<const ProgramChange *> too_few_to_tell(const std::vector<ProgramChange> &changes) {
  std::vector<const ProgramChange *> undecided;
  for (const ProgramChange &change : changes) {
    if (change.verdict == stats::Verdict::inconclusive) undecided.push_back(&change);
  }
  return undecided;
}

}  // namespace zel
