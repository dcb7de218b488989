// The rounds study: how many fast-state rounds a ratio needs for a given half-width, and how long
// a run takes to gather them on the machine a recording was made on. For each recording with
// state probes (judged by its own fast level) and each ratio, it slides a window of n consecutive
// fast-state rounds over the recording, takes the runner's interval over each window and reports
// the smallest n whose median relative half-width is within ±3%, ±2% and ±1%, then the rounds and
// seconds of a run that would see that many fast ones, at the recording's share of fast rounds for
// the ratio and its time per round of every program. Beside them: the ratio's share of fast
// rounds, their number, their spread and the median half-width at 12 of them. Then, over all the
// recordings, how a long run's intervals narrow as it goes on: each ratio judged over the first
// quarter, the first half and the whole of each recording's rounds. A ratio whose rounds are
// independent narrows by √2 from half to whole; one that drifts during the run, less.
//
// Usage: rounds_study MANIFEST RECORDING...
#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "analysis.h"
#include "recorded_suite.h"
#include "runs_file.h"
#include "stats.h"

namespace zel {
namespace {

constexpr int window_sizes[] = {6, 8, 10, 12, 16, 20, 24, 32};
constexpr double targets[] = {0.03, 0.02, 0.01};

// The median relative half-width of the interval over every window of n consecutive values;
// NaN when there are fewer than n.
double median_half_width(const std::vector<double> &values, int n) {
  std::vector<double> widths;
  for (size_t first = 0; first + n <= values.size(); first++) {
    std::vector<double> window(values.begin() + first, values.begin() + first + n);
    widths.push_back(stats::relative_half_width(Judge(Metric::time).estimate(window).interval));
  }
  return widths.empty() ? NAN : stats::median(widths);
}

// The fewest fast-state rounds whose median half-width is within the target; 0 when no window
// size the recording allows reaches it.
int rounds_needed(const std::vector<double> &fast, double target) {
  for (int n : window_sizes) {
    double width = median_half_width(fast, n);
    if (width <= target) return n;
  }
  return 0;
}

// Seconds of the recording's timed runs per round, every program once.
double seconds_per_round(const std::vector<RunRecord> &runs) {
  double wall = 0;
  int last = 0;
  for (const RunRecord &record : runs) {
    if (!enters_statistics(record)) continue;
    wall += record.measurement.wall_s + record.probe_s.value_or(0);
    last = std::max(last, record.round);
  }
  return last ? wall / last : NAN;
}

// A long run as it goes on: each ratio's half-widths, one per recording, judged over the first
// quarter, the first half and the whole of the recording's rounds, by label.
constexpr int run_parts[] = {4, 2, 1};
using HalfWidthsAsItGoes =
    std::map<std::string, std::array<std::vector<double>, std::size(run_parts)>>;

std::string label_of(const RatioSummary &ratio) {
  return ratio_kind_name(ratio) + " " + ratio.subject +
         (ratio.kind == RatioKind::reference ? " " + ratio.numerator : "");
}

void add_half_widths(const std::vector<RatioSummary> &ratios, size_t part,
                     HalfWidthsAsItGoes &half_widths) {
  for (const RatioSummary &ratio : ratios) {
    if (is_result(ratio)) {
      half_widths[label_of(ratio)][part].push_back(stats::relative_half_width(ratio.interval));
    }
  }
}

// The recording's first quarter and half judged here; its whole, already judged, is given.
void add_as_it_goes(const ModeTable &modes, const std::vector<SelectedProgram> &selection,
                    const std::vector<RunRecord> &runs, const Analysis &whole,
                    HalfWidthsAsItGoes &half_widths) {
  int last = 0;
  for (const RunRecord &record : runs) last = std::max(last, record.round);
  for (size_t part = 0; part < std::size(run_parts); part++) {
    if (run_parts[part] == 1) {
      add_half_widths(whole.ratios, part, half_widths);
      continue;
    }
    std::vector<RunRecord> first;
    for (const RunRecord &record : runs) {
      if (record.round <= last / run_parts[part]) first.push_back(record);
    }
    add_half_widths(analyse(selection, first, modes, Metric::time).ratios, part, half_widths);
  }
}

void study(const std::string &name, const ModeTable &modes,
           const std::vector<SelectedProgram> &selection, const std::vector<RunRecord> &runs,
           HalfWidthsAsItGoes &half_widths) {
  Analysis analysis = analyse(selection, runs, modes, Metric::time);
  if (!analysis.state.probed) return;
  add_as_it_goes(modes, selection, runs, analysis, half_widths);
  double round_s = seconds_per_round(runs);
  for (const RatioSummary &ratio : analysis.ratios) {
    std::vector<double> fast;
    for (size_t i = 0; i < ratio.values.size(); i++) {
      if (ratio.states[i] == RunState::fast) fast.push_back(ratio.values[i]);
    }
    double share = ratio.values.empty() ? 0 : double(fast.size()) / ratio.values.size();
    std::string label = label_of(ratio);
    // The per-round spread in the fast state, as a normal's standard deviation from the MAD.
    double spread = fast.empty() ? NAN : 1.4826 * stats::mad(fast) / stats::median(fast);
    std::printf("%-10s %-40s %5.0f%% %4zu %6.1f%% %6.1f%%", name.c_str(), label.c_str(),
                100 * share, fast.size(), 100 * spread, 100 * median_half_width(fast, 12));
    for (double target : targets) {
      int n = rounds_needed(fast, target);
      if (n == 0 || share <= 0) {
        std::printf(" %19s", "-");
      } else {
        std::printf(" %4d %5.0f %6.0f s", n, n / share, n / share * round_s);
      }
    }
    std::printf("\n");
  }
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  if (argc < 3) {
    std::fprintf(stderr, "usage: rounds_study MANIFEST RECORDING...\n");
    return 2;
  }
  const auto [modes, selection] = read_recorded_suite(argv[1]);
  std::printf("%-10s %-40s %6s %4s %7s %7s %19s %19s %19s\n", "recording", "ratio", "fast", "n",
              "spread", "at 12", "±3%: n rounds time", "±2%", "±1%");
  HalfWidthsAsItGoes half_widths;
  for (int i = 2; i < argc; i++) {
    std::string path = argv[i];
    std::string name = path.substr(path.find_last_of('/') + 1);
    study(name.substr(0, name.find('.')), modes, selection, read_runs_csv(path), half_widths);
  }
  std::printf("\na long run as it goes on: each ratio's median half-width over the recordings, "
              "judged over their first quarter, first half and whole; whole over half (a ratio "
              "whose rounds were independent narrows to about 0.71)\n");
  for (const auto &[label, by_part] : half_widths) {
    double quarter = stats::median(by_part[0]), half = stats::median(by_part[1]),
           whole = stats::median(by_part[2]);
    std::printf("  %-40s ±%5.2f%% ±%5.2f%% ±%5.2f%%  %.2f\n", label.c_str(), 100 * quarter,
                100 * half, 100 * whole, whole / half);
  }
  return 0;
}
