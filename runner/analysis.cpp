/*
 * Turns a list of run records into statistics per program and ratios between programs of one
 * workload. Each target's records are first reduced to a summary, which also fills a map from
 * round to wall time. The ratio builder then reads those maps, never the records, and divides
 * times of the same round. Suite scores come last because they are computed from ratios already
 * built. A program that failed leaves an empty map, and so drops out of the ratios without further
 * checks.
 */
#include "analysis.h"

#include <algorithm>
#include <map>

namespace zel {
namespace {

// A program's timed wall times by round.
using RoundTimes = std::map<int, double>;

// Fills by_round as well as the summary; the caller passes an empty map. One failure among the
// records considered voids the program's statistics, however many other runs succeeded.
ProgramSummary summarise(const Target &target, const std::vector<RunRecord> &runs,
                         RoundTimes &by_round) {
  ProgramSummary summary;
  summary.target = target;
  summary.state = target.built ? "ok" : "not built";
  std::vector<double> peaks, users, systems;
  for (const RunRecord &record : runs) {
    // Repeated runs are passed over before their outcome is looked at, so a failure in one of them
    // does not count against the program.
    if (record.program != target.program.name || record.repeated != RepeatReason::none) continue;
    if (record.measurement.outcome != Outcome::ok) {
      if (!summary.failure) summary.failure = record;
      continue;
    }
    // Round 0 stays out of the statistics, but this test comes after the outcome test, so a
    // failure in round 0 still fails the program.
    if (record.round == 0) continue;
    by_round[record.round] = record.measurement.wall_s;
    summary.times.push_back(record.measurement.wall_s);
    peaks.push_back(static_cast<double>(record.measurement.peak_kib));
    users.push_back(record.measurement.user_s);
    systems.push_back(record.measurement.system_s);
  }
  if (summary.failure) {
    summary.state = describe_outcome(summary.failure->measurement);
    summary.times.clear();
    // Clearing the map is what keeps a failed program out of the ratios, since find() treats an
    // empty map as no program.
    by_round.clear();
    return summary;
  }
  const std::vector<double> &times = summary.times;
  summary.n = static_cast<int>(times.size());
  // Without times, min_element would return end(), which must not be dereferenced.
  if (times.empty()) return summary;
  summary.min = *std::min_element(times.begin(), times.end());
  summary.median = stats::median(times);
  summary.mean = stats::mean(times);
  summary.stddev = stats::stddev(times);
  summary.mad = stats::mad(times);
  summary.outliers = stats::count_outliers(times);
  summary.peak_kib = stats::median(peaks);
  summary.user_s = stats::median(users);
  summary.system_s = stats::median(systems);
  // CPU seconds per wall second: medians of 1.5 s user and 0.3 s system over 2.0 s wall give 0.9.
  // Each median is taken on its own, so the three may come from different runs.
  summary.cpu_ratio = (summary.user_s + summary.system_s) / summary.median;
  return summary;
}

RatioSummary make_ratio(std::string kind, std::string subject, std::string numerator,
                        std::string denominator, std::vector<double> values) {
  RatioSummary ratio;
  ratio.kind = std::move(kind);
  ratio.subject = std::move(subject);
  ratio.numerator = std::move(numerator);
  ratio.denominator = std::move(denominator);
  ratio.values = std::move(values);
  // Reads the values from the ratio, because the parameter has been moved from by now.
  ratio.interval = stats::median_interval(ratio.values);
  ratio.verdict =
      ratio.values.size() < 2 ? stats::Verdict::inconclusive : stats::ratio_verdict(ratio.interval);
  return ratio;
}

// Rounds that only one side has are dropped. Numerator times 2.0, 3.0 and 2.4 in rounds 1 to 3
// against 1.0 and 1.2 in rounds 1 and 3 give 2.0 and 2.0.
std::vector<double> paired_ratios(const RoundTimes &numerator, const RoundTimes &denominator) {
  std::vector<double> ratios;
  for (const auto &[round, time] : numerator) {
    auto other = denominator.find(round);
    if (other != denominator.end()) ratios.push_back(time / other->second);
  }
  return ratios;
}

// Keeps references to the targets and times, so both must outlive it.
class RatioBuilder {
 public:
  RatioBuilder(const std::vector<Target> &targets, const std::map<std::string, RoundTimes> &times)
      : targets_(targets), times_(times) {}

  std::vector<RatioSummary> build() {
    for (const std::string &workload : workload_order()) {
      for (const std::string &mode : mode_order()) {
        if (mode != "reference") add(workload, "reference", mode, "reference");
      }
    }
    for (const std::string &workload : workload_order()) {
      add(workload, "collector", "collected", "uncollected");
      add(workload, "bounds checks", "folded", "unchecked");
      add(workload, "folding", "collected", "folded");
    }
    for (const std::string &mode : mode_order()) {
      if (mode != "reference") add_suite_score(mode);
    }
    // Empties the member, so build() is meant for one call per builder.
    return std::move(ratios_);
  }

 private:
  // Null when no target matches, or when the matching one has no times; add() then leaves the
  // ratio out.
  const RoundTimes *find(const std::string &workload, const std::string &mode) const {
    for (const Target &target : targets_) {
      if (target.program.workload != workload || target.program.mode != mode) continue;
      auto found = times_.find(target.program.name);
      return found == times_.end() || found->second.empty() ? nullptr : &found->second;
    }
    return nullptr;
  }

  std::string name_of(const std::string &workload, const std::string &mode) const {
    for (const Target &target : targets_) {
      if (target.program.workload == workload && target.program.mode == mode) {
        return target.program.name;
      }
    }
    return "";
  }

  void add(const std::string &workload, const std::string &kind, const std::string &numerator,
           const std::string &denominator) {
    const RoundTimes *top = find(workload, numerator), *bottom = find(workload, denominator);
    if (!top || !bottom) return;
    ratios_.push_back(make_ratio(kind, workload, name_of(workload, numerator),
                                 name_of(workload, denominator), paired_ratios(*top, *bottom)));
  }

  // The geometric mean of the mode's workload ratios within each round where all of them ran.
  void add_suite_score(const std::string &mode) {
    std::vector<std::vector<double>> per_workload;
    for (const RatioSummary &ratio : ratios_) {
      // The numerator holds a program name, not a mode, hence the lookup. Testing the kind also
      // keeps suite scores added for earlier modes out.
      if (ratio.kind == "reference" && ratio.numerator == name_of(ratio.subject, mode)) {
        per_workload.push_back(ratio.values);
      }
    }
    if (per_workload.empty()) return;
    size_t rounds = per_workload.front().size();
    for (const auto &values : per_workload) rounds = std::min(rounds, values.size());
    std::vector<double> scores;
    for (size_t round = 0; round < rounds; round++) {
      std::vector<double> in_round;
      for (const auto &values : per_workload) in_round.push_back(values[round]);
      scores.push_back(stats::geometric_mean(in_round));
    }
    ratios_.push_back(make_ratio("suite", mode, mode, "reference", std::move(scores)));
  }

  const std::vector<Target> &targets_;
  const std::map<std::string, RoundTimes> &times_;
  std::vector<RatioSummary> ratios_;
};

}  // namespace

// Sets the order of the ratios and which workloads get them: a workload not listed here is still
// summarised, but has no ratio.
const std::vector<std::string> &workload_order() {
  static const std::vector<std::string> order{"matrix", "primes", "fibonacci", "hailstone",
                                              "fractal"};
  return order;
}

const std::vector<std::string> &mode_order() {
  static const std::vector<std::string> order{"collected", "folded", "unchecked", "uncollected",
                                              "reference"};
  return order;
}

std::string describe_outcome(const Measurement &measurement) {
  switch (measurement.outcome) {
    case Outcome::exit_status:
      return "exit " + std::to_string(measurement.code);
    case Outcome::signal:
      return "killed by signal " + std::to_string(measurement.code);
    default:
      return outcome_name(measurement.outcome);
  }
}

Analysis analyse(const std::vector<Target> &targets, const std::vector<RunRecord> &runs) {
  Analysis analysis;
  std::map<std::string, RoundTimes> times;
  for (const Target &target : targets) {
    analysis.programs.push_back(summarise(target, runs, times[target.program.name]));
  }
  analysis.ratios = RatioBuilder(targets, times).build();
  for (const RatioSummary &ratio : analysis.ratios) {
    // The running value goes first because std::max returns its first argument when the second is
    // NaN, so such a width cannot replace it.
    analysis.widest = std::max(analysis.widest, stats::relative_half_width(ratio.interval));
  }
  return analysis;
}

}  // namespace zel
