// The agreement study: whether runs made at different times on one machine agree. Each recording
// is judged whole, as a long run is, with the fast level a real run would have learned from the
// earlier recordings given of its host type; then its figures are checked pair by pair against
// every other recording's of the host type (agreement_pairs.h). The replay study's truth lies in
// the same recording as the judged window; this study's truth is another run, beside other
// neighbours, which is what a user comparing two reports, or reading a history, meets.
//
// Usage: agreement_study MANIFEST TABLE RECORDING...   (TABLE: microbench/recordings/recordings.tsv)
// Prints, per design, the pairs of figures disjoint and judged a change (apart for those resting on
// a named program), the figures without a result, and the pairs of recordings with a figure judged
// a change; then, for the runner's design, each figure's, and each recording against a long run's
// precision targets (long_run_targets.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agreement_pairs.h"
#include "analysis.h"
#include "input_error.h"
#include "judge.h"
#include "learned_before.h"
#include "long_run_targets.h"
#include "recorded_suite.h"
#include "recordings_table.h"
#include "stats.h"

namespace zel {
namespace {

struct Design {
  const char *name;
  JudgeRules rules;
};

const Design designs[] = {
    {"fast-state median, learned level (default)", {}},
    {"fast-state median, margin 5%", {.fast_margin = 0.05}},
    {"fast-state median, margin 3%", {.fast_margin = 0.03}},
};

// When a recording began, in minutes since 1970, from the table's "YYYY-MM-DD HH:MM" (UTC); NaN
// for "-" or another text.
double began_minutes(const std::string &recorded) {
  std::tm time{};
  char end = 0;
  if (std::sscanf(recorded.c_str(), "%4d-%2d-%2d %2d:%2d%c", &time.tm_year, &time.tm_mon,
                  &time.tm_mday, &time.tm_hour, &time.tm_min, &end) != 5) {
    return NAN;
  }
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  return static_cast<double>(timegm(&time)) / 60;
}

// Each recording judged whole by the design, as a long run is judged.
std::vector<Analysis> judged_whole(const RecordedSuite &suite,
                                   const std::vector<ListedRecording> &recordings,
                                   const Design &design) {
  std::vector<Analysis> judged;
  for (const ListedRecording &recording : recordings) {
    const Judge judge(Metric::time, learned_before(recording, recordings, design.rules),
                      design.rules);
    judged.push_back(analyse(suite.selection, recording.runs, suite.modes, judge));
  }
  return judged;
}

Agreement agreement(const std::vector<ListedRecording> &recordings,
                    const std::vector<Analysis> &judged, const Design &design) {
  std::vector<RecordingFigures> figures;
  std::vector<std::string> hosts;
  std::vector<double> began;
  for (size_t i = 0; i < recordings.size(); i++) {
    figures.push_back(figures_of(judged[i]));
    hosts.push_back(recordings[i].host);
    began.push_back(began_minutes(recordings[i].recorded));
  }
  return agreement_of(figures, hosts, began, Judge(Metric::time, {}, design.rules));
}

// Each recording against a long run's targets: "met", or the figures that miss them, and per host
// type how many met them.
void print_targets(const std::vector<ListedRecording> &recordings,
                   const std::vector<Analysis> &judged) {
  std::map<std::string, std::pair<int, int>> met_by_host;
  for (size_t i = 0; i < recordings.size(); i++) {
    const std::vector<TargetMiss> missed = targets_missed(judged[i]);
    auto &[met, of] = met_by_host[recordings[i].host];
    met += missed.empty(), of++;
    std::string over;
    int without = 0;
    for (const TargetMiss &miss : missed) {
      if (std::isnan(miss.half_width)) {
        without++;
        continue;
      }
      std::string key = miss.key;
      std::replace(key.begin(), key.end(), '\t', ' ');
      char figure[160];
      std::snprintf(figure, sizeof figure, "%s%s ±%.2f%%", over.empty() ? "  over: " : ", ",
                    key.c_str(), 100 * miss.half_width);
      over += figure;
    }
    std::string line = missed.empty() ? "  met" : over;
    if (without > 0) line += "  without a result: " + std::to_string(without);
    std::printf("  %-28s %s%s\n", recordings[i].name.c_str(), recordings[i].recorded.c_str(),
                line.c_str());
  }
  for (const auto &[host, counts] : met_by_host) {
    std::printf("  %s: met by %d of %d\n", host.c_str(), counts.first, counts.second);
  }
}

std::string tally_text(const PairTally &tally) {
  char text[64];
  std::snprintf(text, sizeof text, "%4d %4d /%5d", tally.disjoint, tally.changed, tally.pairs);
  return text;
}

void print_figure(const std::string &host, std::string key, const FigureAgreement &figure) {
  std::replace(key.begin(), key.end(), '\t', ' ');
  double centre = stats::median(figure.estimates);
  auto [lowest, highest] = std::minmax_element(figure.estimates.begin(), figure.estimates.end());
  std::printf("  %-9s %-44s %3zu %3d  ±%5.2f%%  %+6.2f%% %+6.2f%%  %s  %s\n", host.c_str(),
              key.c_str(), figure.estimates.size(), figure.missing,
              100 * stats::median(figure.half_widths), 100 * (*lowest / centre - 1),
              100 * (*highest / centre - 1), tally_text(figure.plain).c_str(),
              tally_text(figure.named).c_str());
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  if (argc < 5) {
    std::fprintf(stderr, "usage: agreement_study MANIFEST TABLE RECORDING RECORDING...\n");
    return 2;
  }
  try {
    const RecordedSuite suite = read_recorded_suite(argv[1]);
    const std::vector<ListedRecording> recordings =
        read_listed_recordings(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    std::printf("%-44s %-16s  %-16s  %s  %s\n", "design", "disjoint changed", "resting on named",
                "no result", "recording pairs with a change");
    std::vector<Agreement> by_design;
    std::vector<Analysis> runner_judged;
    for (const Design &design : designs) {
      std::vector<Analysis> judged = judged_whole(suite, recordings, design);
      const Agreement &agreement = by_design.emplace_back(zel::agreement(recordings, judged, design));
      if (runner_judged.empty()) runner_judged = std::move(judged);
      std::printf("%-44s %s  %s  %5d  %4d /%4d\n", design.name,
                  tally_text(agreement.plain).c_str(), tally_text(agreement.named).c_str(),
                  agreement.missing, agreement.pairs_with_a_change, agreement.recording_pairs);
    }
    const char *gaps[gap_classes] = {"within 25 min", "25 to 60 min", "1 to 3 h", "over 3 h",
                                     "unknown"};
    const Agreement &runner_design = by_design.front();
    std::printf("\nthe default design, the pairs resting on no named program by the time between "
                "the recordings' starts:\n");
    for (size_t gap = 0; gap < gap_classes; gap++) {
      std::printf("  %-13s %s\n", gaps[gap], tally_text(runner_design.plain_by_gap[gap]).c_str());
    }
    std::printf("\nthe default design, per host type and figure: recordings with a result and "
                "without; median half-width; lowest and highest estimate against the median; "
                "pairs disjoint and judged a change, of all pairs; the same of pairs resting on a "
                "named program\n");
    for (const auto &[where, figure] : runner_design.figures) {
      print_figure(where.first, where.second, figure);
    }
    std::printf("\nthe default design, each recording against a long run's targets (every mode "
                "cost within ±%.0f%%, every other ratio within ±%.0f%%, but those resting on a "
                "program the recording names as varying by itself): met, or the figures that "
                "miss them\n",
                100 * mode_cost_target, 100 * other_ratio_target);
    print_targets(recordings, runner_judged);
  } catch (const InputError &error) {
    std::fprintf(stderr, "agreement_study: %s\n", error.what());
    return 2;
  }
  return 0;
}
