// The replay study: how often a short run's 95% intervals hold the value they estimate, for the
// runner's judge and variants of it. Each recording is cut into disjoint windows, each a short run
// of the default budget replayed through the scheduler; a window's figures are judged against the
// rounds beside it (outside the window, within two window lengths on either side) by the same
// judge, so the truth holds none of the rounds it judges, and each interval is widened by the
// truth's own noise before it is asked to hold it (coverage.h, holds). A judge learns the fast
// level only from the recordings of its host type and probe made before the judged one, as a real
// run learns it from earlier runs. Coverage is the share of answered figures (results) whose
// interval holds the truth; the answer rate is the share of figures that were results. Windows of
// one recording are not independent of each other, so the 95% intervals come from a bootstrap
// over recordings (over windows for one recording).
//
// Usage: replay_study MANIFEST TABLE RECORDING...   (TABLE: microbench/recordings/recordings.tsv)
//        replay_study MANIFEST TABLE --scores-only RECORDING...  (the suite scores alone judged)
//        replay_study MANIFEST --synthetic          (recordings whose true values are known)
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "coverage.h"
#include "defaults.h"
#include "input_error.h"
#include "learned_before.h"
#include "recorded_suite.h"
#include "recordings_table.h"
#include "replay.h"
#include "stats.h"

namespace zel {
namespace {

constexpr double target = defaults::precision_percent / 100;
// The recordings are of timed runs.
constexpr Metric recorded = Metric::time;
constexpr int resamples = 2000;
// The most recorded rounds a window of the default budget can take: a window is replayed from
// them alone, so that a long synthetic recording is not copied for each window.
constexpr int window_rounds_limit = 400;

// Which of a window's figures are judged: every one, or the suite scores alone, whose coverage
// the others' would hide (they are 8 of the suite's 31 figures).
enum class Judged { every_figure, suite_scores };

// A design: a schedule and the judge it asks.
struct Design {
  const char *name;
  bool adaptive;     // the rounds run only the programs of ratios still too wide
  bool every_round;  // the runs as the runner before the state probe saw them: every round counts
  bool learns;       // the judge learns the fast level from earlier recordings
  JudgeRules rules;
  int sweep_every = defaults::sweep_every;  // past the minimum, a round of every program in so many
};

const Design designs[] = {
    {"adaptive, fast-state median, learned level (default)", true, false, true, {}},
    {"every program every round, median of ratios", false, true, false, {}},
    {"adaptive, median of ratios", true, true, false, {}},
    {"adaptive, median, order statistics alone", true, true, false, {.batches = 0}},
    {"every program every round, Hodges-Lehmann",
     false,
     true,
     false,
     {.estimator = Estimator::signed_rank}},
    {"adaptive, Hodges-Lehmann", true, true, false, {.estimator = Estimator::signed_rank}},
    {"adaptive, fast-state median, suites by round",
     true,
     false,
     true,
     {.scores_from_workloads = false}},
    {"adaptive, fast-state median, scores' errors independent",
     true,
     false,
     true,
     {.score_term_errors = stats::TermErrors::independent}},
    {"adaptive, fast-state median, self-varying from raw spreads",
     true,
     false,
     true,
     {.self_varying_spread = SpreadOf::raw}},
    {"adaptive, fast-state median, no sweep rounds", true, false, true, {}, 0},
    {"adaptive, fast-state median, sweep every 2nd round", true, false, true, {}, 2},
    {"adaptive, fast-state median, sweep every 8th round", true, false, true, {}, 8},
    {"adaptive, fast-state median, first run", true, false, false, {}},
    {"adaptive, fast-state median, from 10 rounds", true, false, true, {.min_state_rounds = 10}},
    {"adaptive, fast-state median, margin 5%", true, false, true, {.fast_margin = 0.05}},
    {"adaptive, fast-state median, margin 12%", true, false, true, {.fast_margin = 0.12}},
    {"adaptive, fast-state median, margin 16%", true, false, true, {.fast_margin = 0.16}},
    {"adaptive, fast-state median, probe alone", true, false, true, {.least_cpu_share = 0}},
    {"adaptive, fast-state median, order statistics", true, false, true, {.batches = 0}},
    {"adaptive, fast-state median, fast rounds only",
     true,
     false,
     true,
     {.least_fast_rounds_to_agree = 0}},
    {"adaptive, fast-state median, states agree from 6",
     true,
     false,
     true,
     {.least_fast_rounds_to_agree = 6}},
};

// The runs without their probes: every round counts.
std::vector<RunRecord> without_probes(std::vector<RunRecord> runs) {
  for (RunRecord &record : runs) record.probe_s.reset();
  return runs;
}

// What the design's judge finds in the runs.
Analysis analysis_of(const RecordedSuite &suite, const std::vector<RunRecord> &runs,
                     const Design &design, const Judge &judge) {
  return analyse(suite.selection, design.every_round ? without_probes(runs) : runs, suite.modes,
                 judge);
}

// What names one ratio across a window and the rounds beside it.
std::string ratio_key(const RatioSummary &ratio) {
  return ratio_kind_name(ratio) + " " + ratio.subject + " " + ratio.numerator;
}

// The estimates of the ratios that are results, by key: the truth a window is judged against.
std::map<std::string, Truth> truth_from(const std::vector<RatioSummary> &ratios, bool exact) {
  std::map<std::string, Truth> truth;
  for (const RatioSummary &ratio : ratios) {
    if (is_result(ratio)) {
      truth[ratio_key(ratio)] = {ratio.interval.estimate, exact ? 0 : ratio.rounds_used()};
    }
  }
  return truth;
}

// One replayed short run: the recorded rounds it took and the runs it made; void when the
// recording ran out before it ended.
struct Window {
  bool void_run = false;
  int first = 0, last = 0;
  ScheduleResult result;
};

Window replay_window(const RecordedSuite &suite, const std::vector<RunRecord> &recording, int first,
                     const Design &design, const Judge &judge) {
  std::vector<RunRecord> span = runs_within(recording, first, first + window_rounds_limit);
  ReplayExecutor executor(span, first);
  ScheduleHooks hooks;
  hooks.now = [&] { return executor.clock(); };
  hooks.progress = [&](const Progress &step) {
    if (step.round > 0 && step.done == 0) executor.next_round();
  };
  hooks.precision = [&](const std::vector<RunRecord> &runs) {
    // As the runner asks: the ratios short of the target and those resting on a program that
    // varies by itself want rounds.
    Precision precision = zel::precision(analysis_of(suite, runs, design, judge), target);
    if (!design.adaptive && precision.widest > target) {
      precision.wanted.clear();
      for (const SelectedProgram &each : suite.selection)
        precision.wanted.push_back(each.program.name);
    }
    return precision;
  };
  // The default run's settings: the minimum rounds shrink to what fits half the budget, down to
  // the fewest fast-state rounds the design's judge makes an estimate from.
  Window window;
  window.first = first;
  const ScheduleSettings settings{.fewest_min_rounds = design.rules.min_state_rounds,
                                  .seed = 1,
                                  .sweep_every = design.sweep_every};
  window.result = run_schedule(suite.selection, executor, settings, hooks);
  window.void_run = executor.exhausted();
  window.last = executor.round();
  if (window.void_run && last_round(span) < last_round(recording)) {
    throw std::logic_error("a window took more than " + std::to_string(window_rounds_limit) +
                           " recorded rounds");
  }
  return window;
}

// What the window's figures say against a truth.
Coverage judged(const std::vector<RatioSummary> &figures, const std::map<std::string, Truth> &truth,
                Judged which, double &widest) {
  Coverage coverage;
  for (const RatioSummary &ratio : figures) {
    if (which == Judged::suite_scores && !is_suite_score(ratio.kind)) continue;
    FigureCount count = count_figure(ratio, truth_at(truth, ratio_key(ratio)));
    coverage.add(count);
    if (count.judged && count.answered) {
      widest = std::max(widest, stats::relative_half_width(ratio.interval));
    }
  }
  return coverage;
}

// A design on one recording: each disjoint window's coverage, and the windows that ran out.
struct WindowsTally {
  std::vector<Coverage> windows;
  int void_runs = 0;
  double rounds_sum = 0, widest_sum = 0;

  Coverage total() const {
    Coverage sum;
    for (const Coverage &window : windows) sum.add(window);
    return sum;
  }
};

// The design's windows of the recording, back to back from round 1, each judged against the
// rounds beside it; with known_truth, also against the ratios the judge finds in the window's own
// rounds of known_truth (a recording of the true times), tallied in against_known.
WindowsTally study(const RecordedSuite &suite, const std::vector<RunRecord> &recording,
                   const Design &design, const Judge &judge, Judged which,
                   const std::vector<RunRecord> *known_truth = nullptr,
                   WindowsTally *against_known = nullptr) {
  WindowsTally tally;
  for (int first = 1; first <= last_round(recording);) {
    Window window = replay_window(suite, recording, first, design, judge);
    if (window.void_run) {
      tally.void_runs++;
      break;
    }
    std::vector<RatioSummary> figures =
        analysis_of(suite, window.result.runs, design, judge).ratios;
    double widest = 0;
    const int reach = truth_reach * (window.last - window.first + 1);
    std::vector<RunRecord> beside = runs_beside(recording, window.first, window.last, reach);
    tally.windows.push_back(judged(
        figures, truth_from(analyse(suite.selection, beside, suite.modes, judge).ratios, false),
        which, widest));
    tally.rounds_sum += window.result.rounds;
    tally.widest_sum += widest;
    if (known_truth) {
      std::vector<RatioSummary> truth =
          analyse(suite.selection, runs_within(*known_truth, window.first, window.last),
                  suite.modes, judge)
              .ratios;
      double unused = 0;
      against_known->windows.push_back(
          judged(figures, truth_from(truth, true), Judged::every_figure, unused));
    }
    first = window.last + 1;
  }
  return tally;
}

void print_header() {
  std::printf("%-20s %-7s %-53s %4s %4s %6s %7s %7s %-17s %7s %-17s %5s\n", "recording", "host",
              "design", "wins", "void", "rounds", "widest", "cover", "95% (bootstrap)", "answer",
              "95% (figures)", "no tr");
}

// One row: the windows' pooled coverage with its bootstrap interval over units, the answer rate
// and the Clopper-Pearson interval over the figures as if they were independent.
void print_row(const std::string &recording, const std::string &host, const Design &design,
               const std::vector<Coverage> &units, int windows, int void_runs, double rounds_sum,
               double widest_sum) {
  Coverage all;
  for (const Coverage &unit : units) all.add(unit);
  Bounds bootstrap = bootstrap_coverage(units, resamples);
  Bounds figures = clopper_pearson(all.covered, all.answered);
  double per_window = std::max(windows, 1);
  std::printf(
      "%-20s %-7s %-53s %4d %4d %6.1f %6.1f%% %6.1f%% [%5.1f%%, %5.1f%%] %6.1f%% [%5.1f%%, "
      "%5.1f%%] %5d\n",
      recording.c_str(), host.c_str(), design.name, windows, void_runs, rounds_sum / per_window,
      100 * widest_sum / per_window, 100 * all.coverage(), 100 * bootstrap.low,
      100 * bootstrap.high, 100 * all.answer_rate(), 100 * figures.low, 100 * figures.high,
      all.no_truth);
}

void study_recordings(const RecordedSuite &suite, const std::string &table_path,
                      const std::vector<std::string> &paths, Judged which) {
  const std::vector<ListedRecording> recordings = read_listed_recordings(table_path, paths);
  print_header();
  for (const Design &design : designs) {
    // Pooled per host type, per role (in all and per host type) and in all, each recording's
    // windows together: the recordings are the units.
    using Group = std::pair<std::string, std::string>;  // a label and a host type, or "all"
    std::map<Group, std::vector<Coverage>> units;
    std::map<Group, WindowsTally> totals;
    for (const ListedRecording &recording : recordings) {
      LearnedLevel learned =
          design.learns ? learned_before(recording, recordings, design.rules) : LearnedLevel{};
      WindowsTally tally =
          study(suite, recording.runs, design, Judge(recorded, learned, design.rules), which);
      print_row(recording.name, recording.host, design, tally.windows, int(tally.windows.size()),
                tally.void_runs, tally.rounds_sum, tally.widest_sum);
      for (const Group &group : {Group{"host type", recording.host}, Group{recording.role, "all"},
                                 Group{recording.role, recording.host}, Group{"all", "all"}}) {
        units[group].push_back(tally.total());
        WindowsTally &total = totals[group];
        total.windows.insert(total.windows.end(), tally.windows.begin(), tally.windows.end());
        total.void_runs += tally.void_runs;
        total.rounds_sum += tally.rounds_sum;
        total.widest_sum += tally.widest_sum;
      }
    }
    for (const auto &[group, total] : totals) {
      print_row(group.first, group.second, design, units[group], int(total.windows.size()),
                total.void_runs, total.rounds_sum, total.widest_sum);
    }
  }
}

// The default design on synthetic recordings of the first workload's programs, each kind in two
// shapes of at least 1,000 windows: one long recording, in which nearly every window has its full
// reach of rounds on both sides, and 300 recordings of 80 rounds, about the real ones' length, in
// which the windows at the ends have rounds beside them on one side only. Each prints the
// coverage against the rounds beside each window beside the coverage of the true values, with 95%
// intervals over the independent units (the windows of the one, the recordings of the many).
void study_synthetic(const RecordedSuite &suite) {
  RecordedSuite workload{suite.modes, {}};
  for (const SelectedProgram &each : suite.selection) {
    if (each.program.workload == suite.selection.front().program.workload) {
      workload.selection.push_back(each);
    }
  }
  const Design &design = designs[0];
  const Judge judge(recorded, {}, design.rules);
  struct Shape {
    const char *name;
    int recordings, rounds;
  };
  const Shape shapes[] = {{"1 x 17000 rounds", 1, 17000}, {"300 x 80 rounds", 300, 80}};
  std::printf("%-22s %-17s %7s %7s %-17s %7s %7s %-17s %7s\n", "synthetic recording", "shape",
              "windows", "cover", "95%", "answer", "truth", "95%", "answer");
  for (Synthetic kind :
       {Synthetic::independent, Synthetic::correlated, Synthetic::slow_spells, Synthetic::drift}) {
    for (const Shape &shape : shapes) {
      std::vector<Coverage> out_units, truth_units;
      Coverage out, truth;
      int windows = 0;
      for (int seed = 1; seed <= shape.recordings; seed++) {
        std::vector<RunRecord> noisy =
            synthetic_recording(workload.selection, kind, shape.rounds, true, seed);
        std::vector<RunRecord> exact =
            synthetic_recording(workload.selection, kind, shape.rounds, false, seed);
        WindowsTally known;
        WindowsTally left_out =
            study(workload, noisy, design, judge, Judged::every_figure, &exact, &known);
        windows += int(left_out.windows.size());
        out.add(left_out.total());
        truth.add(known.total());
        bool one = shape.recordings == 1;
        auto add_units = [one](std::vector<Coverage> &units, const WindowsTally &tally) {
          if (one)
            units.insert(units.end(), tally.windows.begin(), tally.windows.end());
          else
            units.push_back(tally.total());
        };
        add_units(out_units, left_out);
        add_units(truth_units, known);
      }
      Bounds out_bounds = bootstrap_coverage(out_units, resamples);
      Bounds truth_bounds = bootstrap_coverage(truth_units, resamples);
      std::printf(
          "%-22s %-17s %7d %6.1f%% [%5.1f%%, %5.1f%%] %6.1f%% %6.1f%% [%5.1f%%, %5.1f%%] "
          "%6.1f%%\n",
          synthetic_name(kind), shape.name, windows, 100 * out.coverage(), 100 * out_bounds.low,
          100 * out_bounds.high, 100 * out.answer_rate(), 100 * truth.coverage(),
          100 * truth_bounds.low, 100 * truth_bounds.high, 100 * truth.answer_rate());
    }
  }
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool synthetic = args.size() == 2 && args[1] == "--synthetic";
  Judged which = Judged::every_figure;
  if (args.size() > 2 && args[2] == "--scores-only") {
    which = Judged::suite_scores;
    args.erase(args.begin() + 2);
  }
  if (args.size() < 3 && !synthetic) {
    std::fprintf(stderr,
                 "usage: replay_study MANIFEST TABLE [--scores-only] RECORDING... | MANIFEST "
                 "--synthetic\n");
    return 2;
  }
  try {
    RecordedSuite suite = read_recorded_suite(args[0]);
    if (synthetic) {
      study_synthetic(suite);
    } else {
      study_recordings(suite, args[1], std::vector<std::string>(args.begin() + 2, args.end()),
                       which);
    }
  } catch (const std::runtime_error &error) {
    std::fprintf(stderr, "replay_study: %s\n", error.what());
    return 2;
  }
  return 0;
}
