// Each run's state, fast or not, from the state probes of the runs around it in time. The probes
// of one CPU are smoothed in the order they were taken, as the CPUs change state apart from each
// other; a run without a probe (counted, or in a recording without probes) has no state.
#pragma once

#include <cmath>
#include <vector>

#include "enum_words.h"
#include "judge_rules.h"
#include "run_record.h"

namespace zel {

enum class RunState { fast, slow, unprobed, enumerator_count };
// Every state's spellings, the only place they are written.
inline constexpr EnumWords<RunState> run_state_words[] = {
    {RunState::fast, "fast state", "fast"},
    {RunState::slow, "slow state", "slow"},
    {RunState::unprobed, "not probed", "unprobed"},
};
static_assert(covers_enum(run_state_words));

// The fast level learned on this machine by earlier runs (a state file keeps it), if any.
struct LearnedLevel {
  double level_s = NAN;
  int runs = 0;  // how many earlier runs it was learned from
};

// The machine's state over the run, as the ratios were judged by it.
struct StateSummary {
  bool probed = false;   // whether any run has a probe; without, the ratios span every round
  double level_s = NAN;  // the fast level used: the learned one, or this run's own if lower
  int learned_runs = 0;  // the earlier runs that level was learned from; 0 for this run's own
  double threshold_s = NAN;
  double fast_share = NAN;  // the share of the counted runs in the fast state
  int earlier_runs = 0;     // the earlier runs on this machine that learned a level, used or not
  double own_level_s = NAN;  // the level the runs show on their own, which later runs learn from
  // The counted runs off their CPU for longer than the rules allow, each slow whatever its probe.
  int off_cpu_runs = 0;
};

// The fast level these runs show on their own: the lowest over the CPUs of stats::fast_level of
// the CPU's smoothed probes, as the rules smooth them and place the level. NaN when no run has a
// probe.
double own_fast_level(const std::vector<RunRecord> &runs, const JudgeRules &rules);

// Whether the run spent less than least_share of its wall time on its CPU; never for a run
// without CPU times.
bool off_its_cpu(const Measurement &measurement, double least_share);

// Each run's state, in the runs' order: fast when its smoothed probe is at most threshold_s and
// it spent at least the rules' least_cpu_share of its wall time on its CPU.
std::vector<RunState> classify_runs(const std::vector<RunRecord> &runs, double threshold_s,
                                    const JudgeRules &rules);

}  // namespace zel
