// The machine's speed state as the state probe shows it. The probe is a fixed kernel timed just
// before each run on the CPU that runs it; one probe is noisy (about 5%), so each is smoothed over
// its neighbours in time, and a run is in the fast state when its smoothed probe lies within
// fast_margin of the machine's fast level. The probe classifies runs; it never corrects them, as
// a program's time against the state is a step, not a line. Pure functions, defined for n = 0, 1
// and 2.
#pragma once

#include <vector>

namespace zel::stats {

// How far above the fast level a smoothed probe may lie and still be in the fast state. The
// probe's own noise is about 5%, the slow states lie 25-50% above the fast one.
constexpr double fast_margin = 0.08;

// Each probe replaced by the median of the probes at most `reach` places before and after it
// (fewer at the ends), in the order they were taken. Non-finite probes are left out of every
// median; a probe with no finite neighbour stays as it is.
std::vector<double> smoothed_probes(const std::vector<double> &in_order, int reach = 2);

// The fast level one sequence of smoothed probes shows: their 5th percentile, low enough to find
// the fast state in a run that spent only a short time in it, high enough that a lone fast outlier
// does not set it. NaN without a finite probe.
double fast_level(const std::vector<double> &smoothed);

// The highest smoothed probe of the fast state for a level: level × (1 + fast_margin).
double fast_threshold(double level);

}  // namespace zel::stats
