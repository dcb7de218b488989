// What the agreement study counts: recordings made at different times on one host type, each
// judged whole, taken two by two, and for every figure that is a result in both whether the two
// 95% intervals are disjoint and whether the judge calls the pair a change, as a history flags a
// step between two entries. Two honest intervals of one value are disjoint about 1 pair in 200:
// the difference of two estimates must exceed 2.77 of its standard errors when each interval
// reaches 1.96 of its own. A figure resting on a program that either recording of a pair names as
// varying by itself is counted apart, as the report already says of it that it rests on that.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "history.h"
#include "judge.h"
#include "stats.h"

namespace zel {

// One recording's figure that is a result, and whether it rests on a program the recording names.
struct AgreementFigure {
  Estimate estimate;
  bool rests_on_named = false;
};

// A recording's figures that are results, by ratio_key, as a history tells figures apart.
using RecordingFigures = std::map<std::string, AgreementFigure>;

inline RecordingFigures figures_of(const Analysis &analysis) {
  RecordingFigures figures;
  for (const RatioSummary &ratio : analysis.ratios) {
    if (!is_result(ratio)) continue;
    figures[ratio_key(analysis.metric, ratio)] = {
        ratio.estimate(), rests_on_self_varying(ratio, analysis.self_varying)};
  }
  return figures;
}

// Of some pairs of a figure's results: how many, how many disjoint, how many judged a change.
struct PairTally {
  int pairs = 0, disjoint = 0, changed = 0;

  void add(const PairTally &other) {
    pairs += other.pairs, disjoint += other.disjoint, changed += other.changed;
  }
};

// One figure on one host type: its estimates and relative half-widths in recording order, the
// recordings of the host type without a result for it, and its pairs, those resting on a named
// program apart.
struct FigureAgreement {
  std::vector<double> estimates, half_widths;
  int missing = 0;
  PairTally plain, named;
};

// How far apart in time two recordings began, in classes: the machine's state holds for some tens
// of minutes, so pairs made close together agree more often than pairs made hours apart.
constexpr double gap_edges_minutes[] = {25, 60, 180};
constexpr size_t gap_classes = std::size(gap_edges_minutes) + 2;  // and one for an unknown time

// The class of a gap in minutes: the first edge it does not pass, the last class for NaN.
inline size_t gap_class(double minutes) {
  if (!(minutes >= 0)) return gap_classes - 1;
  size_t at = 0;
  while (at < std::size(gap_edges_minutes) && minutes > gap_edges_minutes[at]) at++;
  return at;
}

struct Agreement {
  std::map<std::pair<std::string, std::string>, FigureAgreement> figures;  // by host type and key
  PairTally plain, named;
  std::array<PairTally, gap_classes> plain_by_gap{};  // the plain pairs by gap_class
  int missing = 0;          // over the figures, the recordings without a result
  int recording_pairs = 0;  // pairs of recordings of one host type
  // Of them, those with a plain figure judged a change: a step a history of the two would flag.
  int pairs_with_a_change = 0;
};

// hosts[i] is the host type of recordings[i] and began_minutes[i] when it began (NaN: unknown);
// pairs are of one host type only. judge decides what is a change.
inline Agreement agreement_of(const std::vector<RecordingFigures> &recordings,
                              const std::vector<std::string> &hosts,
                              const std::vector<double> &began_minutes, const Judge &judge) {
  Agreement agreement;
  for (size_t i = 0; i < recordings.size(); i++) {
    for (const auto &[key, figure] : recordings[i]) agreement.figures[{hosts[i], key}];
  }
  for (auto &[where, figure] : agreement.figures) {
    for (size_t i = 0; i < recordings.size(); i++) {
      if (hosts[i] != where.first) continue;
      auto found = recordings[i].find(where.second);
      if (found == recordings[i].end()) {
        figure.missing++;
        continue;
      }
      figure.estimates.push_back(found->second.estimate.interval.estimate);
      figure.half_widths.push_back(stats::relative_half_width(found->second.estimate.interval));
    }
    agreement.missing += figure.missing;
  }
  for (size_t a = 0; a < recordings.size(); a++) {
    for (size_t b = a + 1; b < recordings.size(); b++) {
      if (hosts[a] != hosts[b]) continue;
      agreement.recording_pairs++;
      PairTally &by_gap =
          agreement.plain_by_gap[gap_class(std::fabs(began_minutes[b] - began_minutes[a]))];
      bool a_change = false;
      for (const auto &[key, first] : recordings[a]) {
        auto second = recordings[b].find(key);
        if (second == recordings[b].end()) continue;
        const stats::Interval &x = first.estimate.interval, &y = second->second.estimate.interval;
        stats::Verdict verdict = judge.change(first.estimate, second->second.estimate).verdict;
        PairTally one{1, x.high < y.low || y.high < x.low,
                      verdict == stats::Verdict::slower || verdict == stats::Verdict::faster};
        FigureAgreement &figure = agreement.figures[{hosts[a], key}];
        bool named = first.rests_on_named || second->second.rests_on_named;
        (named ? figure.named : figure.plain).add(one);
        (named ? agreement.named : agreement.plain).add(one);
        if (!named) by_gap.add(one);
        a_change = a_change || (!named && one.changed);
      }
      agreement.pairs_with_a_change += a_change;
    }
  }
  return agreement;
}

}  // namespace zel
