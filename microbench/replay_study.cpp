// The replay study: how each schedule design would have done on recorded runs. For every
// recording and design it replays short runs of the default budget from many starting rounds and
// reports the widest interval they end with and their coverage: how often a short run's 95%
// interval holds the value the whole recording gives in the machine's fast state (for recordings
// made before the state probe, the value the whole recording gives for the same estimator). The
// ratios a short run marks state-limited give no interval; "limited" is their share.
//
// Usage: replay_study MANIFEST RECORDING... [--held-out RECORDING...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis.h"
#include "defaults.h"
#include "recorded_suite.h"
#include "replay.h"
#include "runs_file.h"
#include "stats.h"

namespace zel {
namespace {

constexpr double target = defaults::precision_percent / 100;
constexpr double low_quantile = 0.2;
// The recordings are of timed runs.
constexpr Metric recorded = Metric::time;

// A design's estimator: the analysis's ratios, each with the interval the design gives it.
using Estimator = std::function<std::vector<RatioSummary>(
    const ModeTable &, const std::vector<Target> &, const std::vector<RunRecord> &)>;

// The machine's fast level as earlier runs would have learned it: the whole recording's own level,
// set before the recording is replayed. The recordings' probes differ (the probe changed), so no
// level carries from one recording to another.
LearnedLevel learned;

// The runs as the runner before the state probe saw them: every round counts.
std::vector<RunRecord> without_probes(std::vector<RunRecord> runs) {
  for (RunRecord &record : runs) record.probe_s.reset();
  return runs;
}

// The ratios as a judge of these rules finds them, on a machine that learned its fast level.
Estimator judged_by(const JudgeRules &rules) {
  return [rules](const ModeTable &modes, const std::vector<Target> &targets,
                 const std::vector<RunRecord> &runs) {
    return analyse(targets, runs, modes, Judge(recorded, learned, rules)).ratios;
  };
}

// The same on a new machine: the short run's own level alone.
std::vector<RatioSummary> fast_state_median_first_run(const ModeTable &modes,
                                                      const std::vector<Target> &targets,
                                                      const std::vector<RunRecord> &runs) {
  return analyse(targets, runs, modes, Judge(recorded)).ratios;
}

// The ratios of the runs as the runner before the state probe saw them, every round counting, by
// a judge of these rules.
Estimator every_round_by(const JudgeRules &rules) {
  return [rules](const ModeTable &modes, const std::vector<Target> &targets,
                 const std::vector<RunRecord> &runs) {
    return analyse(targets, without_probes(runs), modes, Judge(recorded, {}, rules)).ratios;
  };
}

// The ratios of the runs with each interval replaced by interval_of(ratio), every round counting:
// estimators the judge does not make.
std::vector<RatioSummary> ratios_with(
    const ModeTable &modes, const std::vector<Target> &targets, const std::vector<RunRecord> &runs,
    const std::function<stats::Interval(const RatioSummary &)> &interval_of) {
  std::vector<RatioSummary> ratios = analyse(targets, without_probes(runs), modes, recorded).ratios;
  for (RatioSummary &ratio : ratios) ratio.interval = interval_of(ratio);
  return ratios;
}

std::vector<RatioSummary> hodges_lehmann_of_ratios(const ModeTable &modes,
                                                   const std::vector<Target> &targets,
                                                   const std::vector<RunRecord> &runs) {
  return ratios_with(modes, targets, runs, [](const RatioSummary &ratio) {
    return stats::signed_rank_interval(ratio.values);
  });
}

// The same ratios but the suite scores, as the ratio of the two programs' low quantiles over
// the rounds where both ran.
std::vector<RatioSummary> low_quantile_ratio(const ModeTable &modes,
                                             const std::vector<Target> &targets,
                                             const std::vector<RunRecord> &runs) {
  std::map<std::string, std::map<int, double>> times;
  for (const RunRecord &record : runs) {
    if (counts(record)) {
      times[record.program][record.round] = value_under(recorded, record.measurement);
    }
  }
  std::vector<RatioSummary> ratios =
      ratios_with(modes, targets, runs, [&](const RatioSummary &ratio) {
        std::vector<double> top, bottom;
        for (const auto &[round, time] : times[ratio.programs[0]]) {
          auto other = times[ratio.programs[1]].find(round);
          if (other == times[ratio.programs[1]].end()) continue;
          top.push_back(time);
          bottom.push_back(other->second);
        }
        return stats::quantile_ratio(top, bottom, low_quantile, 400);
      });
  std::erase_if(ratios, [](const RatioSummary &ratio) { return is_suite_score(ratio.kind); });
  return ratios;
}

// What names one ratio across the short runs and the whole recording.
std::string ratio_key(const RatioSummary &ratio) {
  return ratio_kind_name(ratio) + " " + ratio.subject + " " + ratio.numerator;
}

struct Design {
  const char *name;
  bool adaptive;
  Estimator estimator;
};

struct Tally {
  int runs = 0, void_runs = 0, intervals = 0, covered = 0, on_target = 0, state_limited = 0;
  // Ratios between two builds of one toolchain (the mode costs) apart from the rest.
  int mode_intervals = 0, mode_covered = 0;
  // The suite scores apart too, and how many of them were state-limited.
  int suite_intervals = 0, suite_covered = 0, suite_limited = 0;
  double widest = 0, widest_sum = 0, rounds_sum = 0;

  void add(const Tally &other) {
    runs += other.runs, void_runs += other.void_runs, intervals += other.intervals;
    covered += other.covered, on_target += other.on_target;
    state_limited += other.state_limited;
    mode_intervals += other.mode_intervals, mode_covered += other.mode_covered;
    suite_intervals += other.suite_intervals, suite_covered += other.suite_covered;
    suite_limited += other.suite_limited;
    widest = std::max(widest, other.widest);
    widest_sum += other.widest_sum, rounds_sum += other.rounds_sum;
  }
};

// What a short run's interval should hold: with probes, the value the whole recording gives in
// the fast state by its own level, whatever the design; without, the design's own estimate over the
// whole recording.
std::map<std::string, double> truth_of(const ModeTable &modes, const std::vector<Target> &targets,
                                       const std::vector<RunRecord> &recording,
                                       const Design &design) {
  Analysis whole = analyse(targets, recording, modes, recorded, learned);
  std::vector<RatioSummary> ratios =
      whole.state.probed ? whole.ratios : design.estimator(modes, targets, recording);
  std::map<std::string, double> truth;
  for (const RatioSummary &ratio : ratios) truth[ratio_key(ratio)] = ratio.interval.estimate;
  return truth;
}

// Short runs from every third recorded round on, each judged against the whole recording. A
// state-limited ratio gives no interval: it is counted apart.
Tally study(const ModeTable &modes, const std::vector<Target> &targets,
            const std::vector<RunRecord> &recording, const Design &design) {
  std::map<std::string, double> truth = truth_of(modes, targets, recording, design);
  Tally tally;
  for (int first = 1; first <= last_round(recording); first += 3) {
    ReplayExecutor executor(recording, first);
    ScheduleHooks hooks;
    hooks.now = [&] { return executor.clock(); };
    hooks.progress = [&](const Progress &step) {
      if (step.round > 0 && step.done == 0) executor.next_round();
    };
    hooks.precision = [&](const std::vector<RunRecord> &runs) {
      Precision precision = zel::precision(design.estimator(modes, targets, runs), target);
      if (!design.adaptive && precision.widest > target) {
        precision.wanted.clear();
        for (const Target &each : targets) precision.wanted.push_back(each.program.name);
      }
      return precision;
    };
    // The default run's settings.
    ScheduleSettings settings{.seed = 1};
    ScheduleResult result = run_schedule(targets, executor, settings, hooks);
    if (executor.exhausted()) {
      tally.void_runs++;
      continue;
    }
    tally.runs++;
    tally.rounds_sum += result.rounds;
    double widest = 0;
    for (const RatioSummary &ratio : design.estimator(modes, targets, result.runs)) {
      bool suite = is_suite_score(ratio.kind);
      if (ratio.state_limited) {
        tally.state_limited++;
        tally.suite_limited += suite;
        continue;
      }
      double width = stats::relative_half_width(ratio.interval);
      double value = truth[ratio_key(ratio)];
      widest = std::max(widest, width);
      bool covered = ratio.interval.low <= value && value <= ratio.interval.high;
      bool mode_cost = ratio.kind == RatioKind::mode_cost;
      tally.intervals++;
      tally.covered += covered;
      tally.mode_intervals += mode_cost;
      tally.mode_covered += mode_cost && covered;
      tally.suite_intervals += suite;
      tally.suite_covered += suite && covered;
      tally.on_target += width <= target;
    }
    tally.widest = std::max(tally.widest, widest);
    tally.widest_sum += widest;
  }
  return tally;
}

void print_row(const std::string &recording, const Design &design, const Tally &tally) {
  double runs = std::max(tally.runs, 1);
  std::printf(
      "%-22s %-46s %4d %4d %6.1f %7.1f%% %7.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%%\n",
      recording.c_str(), design.name, tally.runs, tally.void_runs, tally.rounds_sum / runs,
      100 * tally.widest_sum / runs, 100 * tally.widest,
      100.0 * tally.on_target / std::max(tally.intervals, 1),
      100.0 * tally.covered / std::max(tally.intervals, 1),
      100.0 * tally.mode_covered / std::max(tally.mode_intervals, 1),
      100.0 * tally.state_limited / std::max(tally.intervals + tally.state_limited, 1),
      100.0 * tally.suite_covered / std::max(tally.suite_intervals, 1),
      100.0 * tally.suite_limited / std::max(tally.suite_intervals + tally.suite_limited, 1));
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  if (argc < 3) {
    std::fprintf(stderr, "usage: replay_study MANIFEST RECORDING... [--held-out RECORDING...]\n");
    return 2;
  }
  const auto [modes, targets] = read_recorded_suite(argv[1]);
  const Design designs[] = {
      {"every program every round, median of ratios", false, every_round_by({})},
      {"adaptive, median of ratios", true, every_round_by({})},
      {"adaptive, median, order statistics alone", true, every_round_by({.batches = 0})},
      {"every program every round, Hodges-Lehmann", false, hodges_lehmann_of_ratios},
      {"adaptive, Hodges-Lehmann", true, hodges_lehmann_of_ratios},
      {"every program every round, 20% quantile ratio", false, low_quantile_ratio},
      {"adaptive, 20% quantile ratio", true, low_quantile_ratio},
      {"adaptive, fast-state median, learned level", true, judged_by({})},
      {"adaptive, fast-state median, suites by round", true,
       judged_by({.scores_from_workloads = false})},
      {"adaptive, fast-state median, first run", true, fast_state_median_first_run},
      {"adaptive, fast-state median, from 10 rounds", true, judged_by({.min_state_rounds = 10})},
      {"adaptive, fast-state median, margin 5%", true, judged_by({.fast_margin = 0.05})},
      {"adaptive, fast-state median, margin 12%", true, judged_by({.fast_margin = 0.12})},
      {"adaptive, fast-state median, margin 16%", true, judged_by({.fast_margin = 0.16})},
      {"adaptive, fast-state median, order statistics", true, judged_by({.batches = 0})},
  };
  std::printf("%-22s %-46s %4s %4s %6s %8s %8s %9s %9s %9s %9s %9s %9s\n", "recording", "design",
              "runs", "void", "rounds", "widest", "max", "on target", "coverage", "modes",
              "limited", "suites", "limited");
  struct Recording {
    std::string name;
    bool held_out;
    std::vector<RunRecord> runs;
  };
  std::vector<Recording> recordings;
  bool holding_out = false;
  for (int i = 2; i < argc; i++) {
    std::string path = argv[i];
    if (path == "--held-out") {
      holding_out = true;
      continue;
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    recordings.push_back({name.substr(0, name.find('.')), holding_out, read_runs_csv(path)});
  }
  std::map<std::string, Tally> tuning, held_out;
  for (const Recording &recording : recordings) {
    learned = LearnedLevel{Judge(recorded).state_of(recording.runs).own_level_s, 1};
    for (const Design &design : designs) {
      Tally tally = study(modes, targets, recording.runs, design);
      print_row(recording.name, design, tally);
      (recording.held_out ? held_out : tuning)[design.name].add(tally);
    }
  }
  for (const Design &design : designs) print_row("all tuning", design, tuning[design.name]);
  for (const Design &design : designs) print_row("all held out", design, held_out[design.name]);
  return 0;
}
