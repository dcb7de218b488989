// The machine's speed state as the state probe shows it. The probe is a fixed kernel timed just
// before each run on the CPU that runs it; one probe is noisy (about 5%), so each is smoothed over
// its neighbours in time, and a run is in the fast state when its smoothed probe lies within a
// margin of the machine's fast level. The probe classifies runs; it never corrects them, as
// a program's time against the state is a step, not a line. Pure functions, defined for n = 0, 1
// and 2.
#pragma once

#include <vector>

namespace zel::stats {

// Each probe replaced by the median of the probes at most `reach` places before and after it
// (fewer at the ends), in the order they were taken. Non-finite probes are left out of every
// median; a probe with no finite neighbour stays as it is.
std::vector<double> smoothed_probes(const std::vector<double> &in_order, int reach);

// The fast level one sequence of smoothed probes shows: their `quantile`, NaN without a finite
// probe.
double fast_level(const std::vector<double> &smoothed, double quantile);

// The highest smoothed probe of the fast state for a level: level × (1 + margin).
double fast_threshold(double level, double margin);

}  // namespace zel::stats
