// The lines of text the report document is made of: titles, the summary, the method, problems
// and warnings. Each is outside text as it is; the renderers escape it for their format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results.h"

namespace zel::report {

// The titles name the metric whose ratios they show (MetricView::ratio_label: "time", ...)
// and, for probed runs, that the ratios are the fast state's.
std::string timed_headline_title(bool fast_state);
std::string counted_headline_title();
std::string mode_cost_title(const std::string &ratio_label, bool fast_state);
std::string suite_title(const std::string &ratio_label, bool fast_state);
// The machine's state over the run: the share of runs in the fast state, the fast level and
// threshold, and where the level came from; empty without probes.
std::string machine_state_line(const Analysis &analysis);
// Timed runs: rounds, seed, duration, overhead and the widest interval, on one line.
std::string timed_summary_line(const Results &results);
// Counted runs: what was counted, the seed and the duration, on one line.
std::string counted_summary_line(const Results &results);
// The runs that were run again and count in no statistic, by reason; empty when there are none.
std::string repeated_runs(const Results &results);
// How every ratio of a run of that metric is estimated under the rules, e.g. "median of the
// per-round ratios in the fast state ...; no result below 6 fast-state rounds; ..."; counts are
// exact, and so are their ratios.
std::string estimator_text(Metric metric, const JudgeRules &rules);
// How the run was pinned and why; following the fast CPU, with the blocks that ran on each CPU,
// the CPUs withdrawn from the runner and whether that left none.
std::string pinning_line(const PinChoice &pinning);
// What the ratios are, how the run was pinned and the hardware counters, one line each.
std::vector<std::string> timed_method_lines(const Results &results);
// What was counted and how, the counted builds and how the run was pinned, one line each.
std::vector<std::string> counted_method_lines(const Results &results);
// What the timed runs' hardware counters gave: "cycles and instructions per timed run" or
// "not available".
std::string hardware_counters_text(bool counted);
// How many ratios carry the mark because their interval is still wider than the precision asked
// for, e.g. "† 3 of 12 ratios short of the target ±1.0%: the budget was spent"; empty when none.
// A state-limited ratio carries no mark: its interval is no result.
std::string short_of_target_line(const Results &results);
// How many ratios had too few fast-state rounds for an estimate, and what would help; empty when
// none did.
std::string state_limited_line(const Analysis &analysis);
// One line for each program the judge found varying by itself: its range of times, its spread
// against the other programs', and that its ratios keep getting rounds; none when there is none.
std::vector<std::string> self_varying_lines(const Analysis &analysis);
// Each program that is not ok, with its state and the failed run's output.
std::vector<std::string> problems(const Results &results);
// Why changes are inconclusive, the one wording of it that the comparison, the regression gate,
// the history page and --help share: "too few runs to tell <which>: an estimate needs 6
// fast-state runs a side", or "6 runs" where the sides were not judged on their fast-state runs
// alone; which is left out when empty.
std::string too_few_runs_text(const std::string &which, const JudgeRules &rules, bool fast_state);
// One line naming the programs with too few runs on a side to tell a change, the fewest a side
// needs under the rules, and what would help; empty when there are none.
std::string too_few_runs_line(const Comparison &comparison, const JudgeRules &rules);
// Why --fail-on-regression fails, one line each; none when it passes.
std::vector<std::string> gate_lines(const GateFailures &failures, const JudgeRules &rules);
// Why a program fails --fail-on-regression on its paired ratio, on one line that names it.
std::string paired_gate_line(const PairedFailure &failure);
// A program missing on a side, as the gate and the paired table say it: "not built (against)".
std::string missing_text(const PairedFailure &failure);
// Where a side's programs came from: "FOLDER (commit C)", or "FOLDER (not in a git work tree)".
std::string side_place(const std::string &folder, const std::optional<std::string> &commit);
// Which side is which in a run with a second build: each side's folder and its commit.
std::vector<std::string> side_lines(const Against &against);
// The selected programs the comparison left out, with why.
std::vector<std::string> uncompared(const Comparison &comparison);
// How the machine's state moved over the run, from the probe before each timed run: its 90th
// percentile over its 10th, and the probe's share of the run's time, with that of the probes that
// chose the CPUs when the runner followed the fast one; empty when no run has a probe time or the
// run took no time.
std::string state_probe_line(const Results &results);
// What may have disturbed the run, one line each: no PID namespaces for the programs, then each
// program that varied more than the analysis allows.
std::vector<std::string> noise_warnings(const Results &results);
// The machine, its toolchains and the system's settings that add noise, one line each.
std::vector<std::string> environment_lines(const Results &results);

}  // namespace zel::report
