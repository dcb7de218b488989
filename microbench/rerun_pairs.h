// What the rerun study counts: entries of a history taken two by two in time order, each pair two
// runs of the same build one after the other, and how the figures of the two runs agree. No truth
// is needed: when each run's 95% intervals are right and about as wide as the other's, the two
// intervals of a figure overlap about 99% of the time, and one holds the other's estimate about
// 83% of the time (the difference of two estimates spreads √2 times as far as one estimate).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "coverage.h"
#include "enum_words.h"
#include "history.h"

namespace zel {

// What the figures of a pair's two entries said of each other. A figure is a ratio, mode cost or
// suite score, named across the entries by its ratio_key.
struct RerunAgreement {
  int figures = 0;             // figures that are a result in both entries
  int overlaps = 0;            // of them, those whose two intervals overlap
  int first_holds_second = 0;  // those whose first interval holds the second's estimate
  int second_holds_first = 0;  // and the reverse
  int no_result = 0;           // figures of either entry that are no result in one of them, or both

  void add(const RerunAgreement &other) {
    figures += other.figures, overlaps += other.overlaps;
    first_holds_second += other.first_holds_second;
    second_holds_first += other.second_holds_first;
    no_result += other.no_result;
  }
  // As tallies for bootstrap_coverage: the figures that overlap, and the intervals (two a figure)
  // that hold the other entry's estimate.
  Coverage overlap() const { return {figures, figures, overlaps, no_result}; }
  Coverage holds_other() const {
    return {2 * figures, 2 * figures, first_holds_second + second_holds_first, no_result};
  }
};

// Why a pair of entries is not counted.
enum class Unpaired {
  machines_differ,  // the two runs are not of one machine
  metrics_differ,   // one counted instructions, the other timed
  enumerator_count,
};
inline constexpr EnumWords<Unpaired> unpaired_words[] = {
    {Unpaired::machines_differ, "machines differ", "machines_differ"},
    {Unpaired::metrics_differ, "metrics differ", "metrics_differ"},
};
static_assert(covers_enum(unpaired_words));

struct RerunPair {
  size_t first = 0, second = 0;    // entry indices, second = first + 1
  std::optional<Unpaired> unused;  // why the pair is not counted; none when it is
  RerunAgreement agreement;        // nothing when unused
};

struct RerunStudy {
  std::vector<RerunPair> pairs;
  std::optional<size_t> odd_one;  // the last entry of an odd number, which has no partner
};

// How the figures of two entries agree, figure by figure; a figure only one entry has is no result
// in the other.
inline RerunAgreement agreement_of(const HistoryEntry &first, const HistoryEntry &second) {
  std::map<std::string, const RatioSummary *> firsts, seconds;
  for (const RatioSummary &ratio : first.analysis.ratios) {
    firsts[ratio_key(first.analysis.metric, ratio)] = &ratio;
  }
  for (const RatioSummary &ratio : second.analysis.ratios) {
    seconds[ratio_key(second.analysis.metric, ratio)] = &ratio;
  }
  RerunAgreement agreement;
  auto holds = [](const stats::Interval &interval, double value) {
    return interval.low <= value && value <= interval.high;
  };
  for (const auto &[key, ratio] : firsts) {
    auto other = seconds.find(key);
    if (other == seconds.end() || !is_result(*ratio) || !is_result(*other->second)) {
      agreement.no_result++;
      continue;
    }
    const stats::Interval &a = ratio->interval, &b = other->second->interval;
    agreement.figures++;
    agreement.overlaps += a.low <= b.high && b.low <= a.high;
    agreement.first_holds_second += holds(a, b.estimate);
    agreement.second_holds_first += holds(b, a.estimate);
  }
  for (const auto &[key, ratio] : seconds) agreement.no_result += !firsts.count(key);
  return agreement;
}

// The entries (in time order, as read_history gives them) paired 1st with 2nd, 3rd with 4th, ...;
// a pair of two machines or two metrics is named and not counted.
inline RerunStudy pair_reruns(const std::vector<HistoryEntry> &entries) {
  RerunStudy study;
  for (size_t first = 0; first + 1 < entries.size(); first += 2) {
    const HistoryEntry &a = entries[first], &b = entries[first + 1];
    RerunPair pair{first, first + 1, {}, {}};
    if (a.machine != b.machine) {
      pair.unused = Unpaired::machines_differ;
    } else if (a.analysis.metric != b.analysis.metric) {
      pair.unused = Unpaired::metrics_differ;
    } else {
      pair.agreement = agreement_of(a, b);
    }
    study.pairs.push_back(pair);
  }
  if (entries.size() % 2) study.odd_one = entries.size() - 1;
  return study;
}

}  // namespace zel
