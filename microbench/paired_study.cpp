// The paired study: how often the paired ratio's 95% interval (current / against, from a run with
// a second build) holds the value it estimates, and how often it flags a difference where there is
// none. Each recording of two builds side by side is cut into disjoint windows, each a run of the
// default budget with --against replayed through the scheduler; a window's paired ratios are judged
// against the rounds beside it (outside the window, within two window lengths on either side) by
// the runner's judge, so the truth holds none of the rounds it judges, and each interval is widened
// by the truth's own noise before it is asked to hold it, as in the replay study (coverage.h). The judge learns the fast level only from recordings of the same host type and probe
// made before the judged one, one-sided ones included, as a real run learns it from earlier runs
// on its machine, and none where there is none. Coverage is the share of answered paired ratios
// whose interval holds the truth, beside the answer rate; the 95% intervals come from a bootstrap
// over recordings (over windows for one recording). A program alike on both sides flagged slower
// or faster is a false flag; the one changed program should be flagged slower.
//
// Usage: paired_study MANIFEST PAIRED_TABLE RECORDINGS_TABLE RECORDING...
//   PAIRED_TABLE (microbench/recordings/paired.tsv) names the recordings of two builds, which are
//   studied; RECORDINGS_TABLE (recordings.tsv) the one-sided ones, which only teach the fast level.
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_error.h"
#include "learned_before.h"
#include "paired_windows.h"
#include "recorded_suite.h"
#include "recordings_table.h"
#include "runs_file.h"

namespace zel {
namespace {

constexpr int resamples = 2000;

// A recording, what its table says of it, and for one of two builds the program that differs
// between the sides ("-" in the table where none does).
struct Recording {
  std::string name, host, recorded, probe;
  bool paired = false;
  std::string changed;
  std::vector<RunRecord> runs;
};

std::vector<Recording> read_recordings(const std::string &paired_path,
                                       const std::string &recordings_path,
                                       const std::vector<std::string> &paths) {
  const auto paired = read_recordings_table(paired_path, 6),
             one_sided = read_recordings_table(recordings_path, 5);
  std::vector<Recording> recordings;
  for (const std::string &path : paths) {
    std::string name = recording_name(path);
    Recording recording;
    if (auto line = paired.find(name); line != paired.end()) {
      const std::vector<std::string> &f = line->second;
      recording = {name, f[1], f[2], f[3], true, f[4] == "-" ? "" : f[4], {}};
    } else if (auto line = one_sided.find(name); line != one_sided.end()) {
      const std::vector<std::string> &f = line->second;
      recording = {name, f[1], f[2], f[3], false, "", {}};
    } else {
      throw InputError(path + ": in neither " + paired_path + " nor " + recordings_path);
    }
    recording.runs = read_runs_csv(path);
    if (recording.paired) recording.runs = in_run_order(std::move(recording.runs));
    recordings.push_back(std::move(recording));
  }
  if (std::none_of(recordings.begin(), recordings.end(),
                   [](const Recording &recording) { return recording.paired; })) {
    throw InputError("no recording of " + paired_path + " given");
  }
  return recordings;
}

// A paired ratio beside its truth: "1.0317 [1.0168, 1.1183] slower, truth 1.0236".
std::string beside_truth(const RatioSummary &ratio, const std::map<std::string, Truth> &truth) {
  const Truth *value = truth_at(truth, ratio.numerator);
  char text[160];
  std::snprintf(text, sizeof text, "%.4f [%.4f, %.4f] %s, truth %.4f", ratio.interval.estimate,
                ratio.interval.low, ratio.interval.high, stats::verdict_name(ratio.verdict),
                value ? value->value : NAN);
  return text;
}

// Each window: its recorded rounds, the rounds it ran, its figures and flags, the changed
// program's paired ratio beside its truth, and under it each other answered ratio that missed.
void print_windows(const Recording &recording, const PairedStudy &study) {
  std::printf("%-28s %6s %-9s %6s %8s %8s %6s %6s  %s\n", "recording", "window", "recorded",
              "rounds", "answered", "covered", "alike", "flags", "changed program: paired ratio");
  for (std::size_t i = 0; i < study.windows.size(); i++) {
    const PairedWindow &window = study.windows[i];
    const PairedTally &tally = study.tallies[i];
    const std::map<std::string, Truth> &truth = study.truths[i];
    std::string changed = "-";
    std::vector<std::string> missed;
    for (const RatioSummary &ratio : study.paired[i]) {
      const FigureCount count = count_figure(ratio, truth_at(truth, ratio.numerator));
      if (ratio.numerator == recording.changed) {
        changed = beside_truth(ratio, truth);
      } else if (count.judged && count.answered && !count.covered) {
        missed.push_back(ratio.numerator + " " + beside_truth(ratio, truth));
      }
    }
    std::printf("%-28s %6zu %4d-%-4d %6d %4d/%-3d %4d/%-3d %6d %6d  %s\n", recording.name.c_str(),
                i + 1, window.first, window.last, window.result.rounds, tally.coverage.answered,
                tally.coverage.figures, tally.coverage.covered, tally.coverage.answered,
                tally.alike_answered, tally.false_flags, changed.c_str());
    for (const std::string &line : missed) std::printf("%28s   missed: %s\n", "", line.c_str());
  }
}

void print_summary_header() {
  std::printf("%-28s %-7s %4s %4s %6s %7s %-17s %7s %5s %-14s %s\n", "recording", "host", "wins",
              "void", "rounds", "cover", "95% (bootstrap)", "answer", "no tr", "false flags",
              "changed: answered, slower, covered");
}

// One row: the pooled coverage with its bootstrap interval over the units, the answer rate, the
// false flags among the alike programs' answered ratios, and the changed program's windows.
void print_summary(const std::string &label, const std::string &host,
                   const std::vector<PairedTally> &units, int windows, int void_runs,
                   int rounds_sum) {
  PairedTally all;
  std::vector<Coverage> coverages;
  for (const PairedTally &unit : units) {
    all.add(unit);
    coverages.push_back(unit.coverage);
  }
  Bounds bootstrap = bootstrap_coverage(coverages, resamples);
  char flags[32];
  std::snprintf(flags, sizeof flags, "%d of %d", all.false_flags, all.alike_answered);
  std::printf(
      "%-28s %-7s %4d %4d %6.1f %6.1f%% [%5.1f%%, %5.1f%%] %6.1f%% %5d %-14s %d of %d, %d, %d\n",
      label.c_str(), host.c_str(), windows, void_runs, double(rounds_sum) / std::max(windows, 1),
      100 * all.coverage.coverage(), 100 * bootstrap.low, 100 * bootstrap.high,
      100 * all.coverage.answer_rate(), all.coverage.no_truth, flags, all.changed_answered,
      all.changed, all.changed_slower, all.changed_covered);
}

// The changed program's paired ratio over the whole recording, as the recorded run judged it.
void print_changed_over_all(const RecordedSuite &suite, const Recording &recording,
                            const Judge &judge) {
  for (const RatioSummary &ratio : against_ratios(suite.selection, recording.runs, judge)) {
    if (ratio.numerator != recording.changed) continue;
    std::printf("%s over all %d rounds: %.4f [%.4f, %.4f] %s, %d of %zu rounds used\n",
                ratio.numerator.c_str(), last_round(recording.runs), ratio.interval.estimate,
                ratio.interval.low, ratio.interval.high, stats::verdict_name(ratio.verdict),
                ratio.rounds_used(), ratio.values.size());
  }
}

void study_recordings(const RecordedSuite &suite, const std::vector<Recording> &recordings) {
  const JudgeRules rules;
  struct Row {
    std::string name, host;
    PairedStudy study;
  };
  std::vector<Row> rows;
  for (const Recording &recording : recordings) {
    if (!recording.paired) continue;
    LearnedLevel learned = learned_before(recording, recordings, rules);
    std::printf("%s: fast level learned from %d earlier recordings: %.4f ms\n",
                recording.name.c_str(), learned.runs, 1000 * learned.level_s);
    Judge judge(Metric::time, learned, rules);
    print_changed_over_all(suite, recording, judge);
    rows.push_back({recording.name, recording.host,
                    study_paired(suite.selection, recording.runs, recording.changed, judge)});
    print_windows(recording, rows.back().study);
  }
  print_summary_header();
  std::vector<PairedTally> recording_units;
  int windows = 0, void_runs = 0, rounds_sum = 0;
  for (const Row &row : rows) {
    int rounds = 0;
    for (const PairedWindow &window : row.study.windows) rounds += window.result.rounds;
    print_summary(row.name, row.host, row.study.tallies, int(row.study.windows.size()),
                  row.study.void_runs, rounds);
    recording_units.push_back(row.study.total());
    windows += int(row.study.windows.size());
    void_runs += row.study.void_runs;
    rounds_sum += rounds;
  }
  if (rows.size() > 1) {
    print_summary("all", "all", recording_units, windows, void_runs, rounds_sum);
  }
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4) {
    std::fprintf(stderr,
                 "usage: paired_study MANIFEST PAIRED_TABLE RECORDINGS_TABLE RECORDING...\n");
    return 2;
  }
  try {
    RecordedSuite suite = read_recorded_suite(args[0]);
    study_recordings(
        suite,
        read_recordings(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end())));
  } catch (const std::runtime_error &error) {
    std::fprintf(stderr, "paired_study: %s\n", error.what());
    return 2;
  }
  return 0;
}
