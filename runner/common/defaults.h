// The settings a run takes when the command line does not say otherwise, written here alone: the
// options, the schedule's settings and the run's start from them, and --help prints them.
#pragma once

#include "metric.h"

namespace zel::defaults {

inline constexpr int warmup = 1;       // untimed runs per program before the rounds
inline constexpr int min_rounds = 10;  // rounds of every program, whatever the budget
inline constexpr double budget_s = 90;
// With a second build every program runs twice a round; this keeps such a run with its warm-up
// within three minutes on a slow host.
inline constexpr double against_budget_s = 150;
inline constexpr double precision_percent = 1;  // the half-width every ratio should reach
// Past the minimum rounds, every this many rounds one runs every program.
inline constexpr int sweep_every = 4;
inline constexpr double timeout_s = 60;         // per run
inline constexpr Metric metric = Metric::time;
// Folders beside zelbench: where the result files go, and where the programs are.
inline constexpr const char *output_folder = "results";
inline constexpr const char *bin_folder = "bin";

}  // namespace zel::defaults
