// Everything one invocation of the runner produced, as the reporters take it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "against.h"
#include "analysis.h"
#include "compare.h"
#include "environment.h"
#include "pinning.h"
#include "schedule.h"

namespace zel {

// 3: a counted run's comparison gives baseline_instructions and current_instructions.
// 4: each run gives probe_s, the state probe's time before it (null for counted runs).
// 5: each ratio gives fast_rounds, rounds, state_limited and slow_state, and machine_state the
// state the ratios were judged by.
// 6: each change gives both sides' estimates with their intervals (baseline_low, baseline_high,
// current_low, current_high), the shift and fast_state; u, p, shift_ratio, shift_low,
// shift_high and median_change are gone.
// 7: the environment gives the machine's identity, machine (identity, the one line that tells
// machines apart, and its fields); cores counts the processors cpuinfo lists.
// 8: counted runs have no peak memory: each counted run's peak_kib is null and counted programs
// have no peak_kib_median.
// 9: each ratio gives every_round, whether its estimate came from every round as the fast and
// slow states agreed.
// 10: a run with a second build gives against: its folder and commit and each program's paired
// ratio with its interval, pairs and verdict; the key is absent without one.
// 11: each ratio gives its estimate as estimate (the median of its per-round ratios, a suite
// score's geometric mean, a count's exact ratio), not median, and has no n, which was rounds.
constexpr int results_schema_version = 11;

struct RunSettings {
  ScheduleSettings schedule;
  double timeout_s = defaults::timeout_s;
  PinChoice pinning{};
  std::vector<std::string> filters;
  Metric metric = defaults::metric;
};

struct Results {
  Environment environment;
  RunSettings settings;
  std::vector<SelectedProgram> selection;
  std::vector<RunRecord> runs;
  int rounds = 0;
  // The minimum rounds the scheduler kept: the settings' min_rounds, or fewer where the default
  // minimum shrank to fit its share of the budget.
  int min_rounds = 0;
  double elapsed_s = 0;
  double overhead_s = 0;  // the runner's own time per run, outside the measured runs
  Analysis analysis;
  NoiseReport noise;
  std::optional<Comparison> comparison;  // with --compare
  // With --against: the second build's side. runs, selection and analysis above are the current
  // side's alone.
  std::optional<Against> against;
};

}  // namespace zel
