// A long run's precision targets, as the agreement study checks each recording judged whole against
// them: every mode cost within ±2% and every other ratio within ±3%, but the figures resting on a
// program the run names as varying by itself, since the report already says of those what they
// rest on. A figure without a result misses its target too.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "analysis.h"
#include "history.h"
#include "stats.h"

namespace zel {

constexpr double mode_cost_target = 0.02;
constexpr double other_ratio_target = 0.03;

// A figure outside its target: its ratio_key and relative half-width (NaN: no result).
struct TargetMiss {
  std::string key;
  double half_width = NAN;
};

inline double long_run_target(RatioKind kind) {
  return kind == RatioKind::mode_cost ? mode_cost_target : other_ratio_target;
}

// The figures of a run that miss their targets, in the analysis's order; none: the run met them.
inline std::vector<TargetMiss> targets_missed(const Analysis &analysis) {
  std::vector<TargetMiss> missed;
  for (const RatioSummary &ratio : analysis.ratios) {
    if (rests_on_self_varying(ratio, analysis.self_varying)) continue;
    const std::string key = ratio_key(analysis.metric, ratio);
    if (!is_result(ratio)) {
      missed.push_back({key, NAN});
      continue;
    }
    const double half_width = stats::relative_half_width(ratio.interval);
    if (half_width > long_run_target(ratio.kind)) missed.push_back({key, half_width});
  }
  return missed;
}

}  // namespace zel
