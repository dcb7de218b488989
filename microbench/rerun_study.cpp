// The rerun study: whether the runner's 95% intervals are as wide as they should be, without a
// truth to judge them by. A history of runs of one build, made two by two one after the other
// (zelbench --history DIR, 2×N times in a row), is read back as every run with --history reads it;
// its entries are paired in time order, and each pair's figures are checked against each other: do
// their intervals overlap (about 99% of the time if right), and does each interval hold the other
// run's estimate (about 83%). One row per pair, then the pairs pooled, with 95% intervals from a
// bootstrap over the pairs, the independent units.
//
// Usage: rerun_study MANIFEST HISTORY
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "history.h"
#include "recorded_suite.h"
#include "rerun_pairs.h"
#include "text.h"

namespace zel {
namespace {

constexpr int resamples = 2000;

// A share, with its bootstrap interval over the units where there are several.
void print_share(double share, const std::vector<Coverage> &units) {
  std::printf(" %7.1f%%", 100 * share);
  if (units.size() < 2) {
    std::printf(" %16s", "");
    return;
  }
  Bounds bounds = bootstrap_coverage(units, resamples);
  std::printf(" [%5.1f%%, %5.1f%%]", 100 * bounds.low, 100 * bounds.high);
}

// A row: the units' figures, overlap share, holds-other share and figures with no result.
void print_row(const std::string &label, const std::vector<RerunAgreement> &units) {
  RerunAgreement all;
  std::vector<Coverage> overlaps, holds;
  for (const RerunAgreement &unit : units) {
    all.add(unit);
    overlaps.push_back(unit.overlap());
    holds.push_back(unit.holds_other());
  }
  std::printf("%-42s %7d", label.c_str(), all.figures);
  print_share(all.overlap().coverage(), overlaps);
  print_share(all.holds_other().coverage(), holds);
  std::printf(" %9d\n", all.no_result);
}

void study(const std::vector<HistoryEntry> &entries) {
  RerunStudy study = pair_reruns(entries);
  std::printf("%-42s %7s %8s %16s %8s %16s %9s\n", "pair (the entries' dates)", "figures",
              "overlap", "95% (pairs)", "holds", "95% (pairs)", "no result");
  std::vector<RerunAgreement> used;
  for (const RerunPair &pair : study.pairs) {
    const HistoryEntry &first = entries[pair.first], &second = entries[pair.second];
    if (pair.unused) {
      std::printf("not counted, %s: %s and %s\n", words_in(unpaired_words, *pair.unused).name,
                  text::c_escaped(first.name).c_str(), text::c_escaped(second.name).c_str());
      continue;
    }
    print_row(text::c_escaped(first.date + " " + second.date), {pair.agreement});
    used.push_back(pair.agreement);
  }
  if (study.odd_one) {
    std::printf("not counted, no entry after it: %s\n",
                text::c_escaped(entries[*study.odd_one].name).c_str());
  }
  print_row("pooled over " + std::to_string(used.size()) + " pairs", used);
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  if (argc != 3) {
    std::fprintf(stderr, "usage: rerun_study MANIFEST HISTORY\n");
    return 2;
  }
  try {
    std::vector<std::string> warnings;
    std::vector<HistoryEntry> entries =
        read_history(argv[2], read_recorded_suite(argv[1]).modes, warnings);
    for (const std::string &warning : warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    study(entries);
  } catch (const std::runtime_error &error) {
    std::fprintf(stderr, "rerun_study: %s\n", error.what());
    return 2;
  }
  return 0;
}
