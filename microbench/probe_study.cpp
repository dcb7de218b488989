// The probe study: whether the state probe measures the machine rather than the program that ran
// before it, and whether it still sees the machine's slow spells. For each recording with probes
// it prints the probe's median before each workload's runs, with the highest over the lowest,
// and, as the runner's judge classifies the runs, the share of runs in the fast state and of the
// runs at least 15% slower than their program's fast-state median the share classified slow.
//
// Usage: probe_study MANIFEST RECORDING...
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "judge.h"
#include "recorded_suite.h"
#include "runs_file.h"
#include "stats.h"

namespace zel {
namespace {

// A run this much slower than its program's fast-state median was made in a slow spell.
constexpr double slow_spell = 1.15;

// Each workload's probe median, in the manifest's order of workloads.
void print_probe_medians(const std::vector<RunRecord> &runs,
                         const std::map<std::string, std::string> &workload_of,
                         const std::vector<std::string> &workloads) {
  std::map<std::string, std::vector<double>> probes;
  for (const RunRecord &run : runs) {
    if (enters_statistics(run) && run.probe_s) {
      probes[workload_of.at(run.program)].push_back(*run.probe_s);
    }
  }
  double lowest = 0, highest = 0;
  for (const std::string &workload : workloads) {
    if (probes[workload].empty()) continue;
    double median = stats::median(probes[workload]);
    std::printf("  %s %.3f ms", workload.c_str(), median * 1e3);
    lowest = lowest == 0 ? median : std::min(lowest, median);
    highest = std::max(highest, median);
  }
  std::printf("; highest over lowest %+.1f%%\n", (highest / lowest - 1) * 100);
}

// The share of runs in the fast state, and of the runs made in slow spells the share the judge
// classified slow.
void print_state_seen(const std::vector<RunRecord> &runs, const std::vector<RunState> &states) {
  std::map<std::string, std::vector<double>> fast_times;
  int fast = 0, counted = 0;
  for (size_t i = 0; i < runs.size(); i++) {
    if (!enters_statistics(runs[i])) continue;
    counted++;
    if (states[i] != RunState::fast) continue;
    fast++;
    fast_times[runs[i].program].push_back(runs[i].measurement.wall_s);
  }
  int in_spells = 0, seen = 0;
  for (size_t i = 0; i < runs.size(); i++) {
    auto times = fast_times.find(runs[i].program);
    if (!enters_statistics(runs[i]) || times == fast_times.end()) continue;
    if (runs[i].measurement.wall_s < slow_spell * stats::median(times->second)) continue;
    in_spells++;
    seen += states[i] == RunState::slow;
  }
  std::printf("  fast %d of %d runs (%.0f%%); at least %.0f%% slower than the fast state: %d runs, "
              "%d classified slow (%.0f%%)\n",
              fast, counted, 100.0 * fast / std::max(counted, 1), (slow_spell - 1) * 100,
              in_spells, seen, 100.0 * seen / std::max(in_spells, 1));
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  using namespace zel;
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe_study MANIFEST RECORDING...\n");
    return 2;
  }
  const RecordedSuite suite = read_recorded_suite(argv[1]);
  std::map<std::string, std::string> workload_of;
  std::vector<std::string> workloads;
  for (const SelectedProgram &selected : suite.selection) {
    workload_of[selected.program.name] = selected.program.workload;
    if (std::find(workloads.begin(), workloads.end(), selected.program.workload) == workloads.end())
      workloads.push_back(selected.program.workload);
  }
  const Judge judge(Metric::time);
  for (int arg = 2; arg < argc; arg++) {
    const std::vector<RunRecord> runs = read_runs_csv(argv[arg]);
    const StateSummary state = judge.state_of(runs);
    std::printf("%s\n", argv[arg]);
    if (!state.probed) {
      std::printf("  no probes\n");
      continue;
    }
    print_probe_medians(runs, workload_of, workloads);
    print_state_seen(runs, judge.classify(runs, state));
  }
  return 0;
}
