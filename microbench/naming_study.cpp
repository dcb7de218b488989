// The naming study: how often the judge names each program as varying by itself, by spreads
// within rounds (the runner's rule) and by raw spreads, over the recordings given, each taken
// whole (what a long run judges) and cut into windows of consecutive rounds about as many as a
// first report holds. Each recording and window is judged with its own fast level.
//
// Usage: naming_study MANIFEST RECORDING...
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis.h"
#include "judge.h"
#include "recorded_suite.h"
#include "runs_file.h"

namespace zel {
namespace {

// About the rounds of a 90 s run of every program on the host types recorded.
constexpr int window_rounds = 35;

// How many times each program was named, by rule.
using Names = std::map<SpreadOf, std::map<std::string, int>>;

void count_names(const RecordedSuite &suite, const std::vector<RunRecord> &runs, Names &names) {
  for (SpreadOf spread : {SpreadOf::within_rounds, SpreadOf::raw}) {
    JudgeRules rules;
    rules.self_varying_spread = spread;
    const Judge judge(Metric::time, {}, rules);
    for (const SelfVaryingProgram &program :
         analyse(suite.selection, runs, suite.modes, judge).self_varying) {
      names[spread][program.program]++;
    }
  }
}

// The recording's windows of window_rounds rounds, back to back from round 1; a last one shorter
// is left out.
std::vector<std::vector<RunRecord>> windows_of(const std::vector<RunRecord> &runs) {
  int last = 0;
  for (const RunRecord &run : runs) last = std::max(last, run.round);
  std::vector<std::vector<RunRecord>> windows;
  for (int first = 1; first + window_rounds - 1 <= last; first += window_rounds) {
    std::vector<RunRecord> window;
    for (const RunRecord &run : runs) {
      if (run.round >= first && run.round < first + window_rounds) window.push_back(run);
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

void print_names(const char *scope, int judged, const Names &names) {
  for (SpreadOf spread : {SpreadOf::within_rounds, SpreadOf::raw}) {
    std::printf("%-7s %4d  %-14s", scope, judged,
                spread == SpreadOf::within_rounds ? "within rounds" : "raw");
    auto found = names.find(spread);
    if (found == names.end()) {
      std::printf(" none");
    } else {
      for (const auto &[program, times] : found->second) {
        std::printf(" %s %d", program.c_str(), times);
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
    std::fprintf(stderr, "usage: naming_study MANIFEST RECORDING...\n");
    return 2;
  }
  const RecordedSuite suite = read_recorded_suite(argv[1]);
  Names whole, in_windows;
  int windows = 0;
  for (int i = 2; i < argc; i++) {
    const std::vector<RunRecord> runs = read_runs_csv(argv[i]);
    count_names(suite, runs, whole);
    for (const std::vector<RunRecord> &window : windows_of(runs)) {
      count_names(suite, window, in_windows);
      windows++;
    }
  }
  std::printf("scope   judged rule           named (times)\n");
  print_names("whole", argc - 2, whole);
  print_names("windows", windows, in_windows);
  return 0;
}
