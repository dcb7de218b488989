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

// results.json's schema version, stepped whenever a key comes, goes or changes its meaning; how
// each version differs from the one before is listed with the result files in docs/design.md.
constexpr int results_schema_version = 12;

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
