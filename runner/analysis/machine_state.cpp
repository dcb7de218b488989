/*
 * Groups probed runs by CPU and smooths each group's probes, then uses them in two ways: reduced
 * to one fast level, or held against a threshold the caller gives. Nothing is kept between calls,
 * so the level and the states rest on the same smoothing only when both calls get the same reach.
 */
#include "machine_state.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fast_state.h"

namespace zel {
namespace {

// Per CPU (none for runs not pinned), the places of its probed runs in the order they ran and
// their smoothed probes.
struct CpuProbes {
  std::vector<size_t> places;
  std::vector<double> smoothed;
};

std::map<int, CpuProbes> probes_by_cpu(const std::vector<RunRecord> &runs, int reach) {
  constexpr int unpinned = -1;
  std::map<int, CpuProbes> by_cpu;
  std::map<int, std::vector<double>> raw;
  for (size_t place = 0; place < runs.size(); place++) {
    if (!runs[place].probe_s) continue;
    int cpu = runs[place].cpu.value_or(unpinned);
    by_cpu[cpu].places.push_back(place);
    raw[cpu].push_back(*runs[place].probe_s);
  }
  // Smoothing waits until a CPU's probes are all gathered, as each window also reaches forward.
  for (auto &[cpu, probes] : by_cpu) probes.smoothed = stats::smoothed_probes(raw[cpu], reach);
  return by_cpu;
}

}  // namespace

bool off_its_cpu(const Measurement &measurement, double least_share) {
  const double cpu_s = measurement.user_s + measurement.system_s;
  // With a share of 0.95 and 2 s of wall time, 1.8 s of CPU time is below 1.9 s: off its CPU.
  return cpu_s > 0 && cpu_s < least_share * measurement.wall_s;
}

double own_fast_level(const std::vector<RunRecord> &runs, const JudgeRules &rules) {
  double lowest = NAN;
  for (const auto &[cpu, probes] : probes_by_cpu(runs, rules.smoothing_reach)) {
    double level = stats::fast_level(probes.smoothed, rules.level_quantile);
    // Comparisons with NaN are false, so the first level needs the isnan test to get in.
    if (std::isnan(lowest) || level < lowest) lowest = level;
  }
  return lowest;
}

std::vector<RunState> classify_runs(const std::vector<RunRecord> &runs, double threshold_s,
                                    const JudgeRules &rules) {
  std::vector<RunState> states(runs.size(), RunState::unprobed);
  for (const auto &[cpu, probes] : probes_by_cpu(runs, rules.smoothing_reach)) {
    for (size_t i = 0; i < probes.places.size(); i++) {
      const size_t place = probes.places[i];
      const bool fast = probes.smoothed[i] <= threshold_s &&
                        !off_its_cpu(runs[place].measurement, rules.least_cpu_share);
      states[place] = fast ? RunState::fast : RunState::slow;
    }
  }
  return states;
}

}  // namespace zel
