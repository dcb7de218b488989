/*
 * Words the sentences of the reports: titles, summary lines, how the figures were obtained,
 * problems, gate failures and warnings. Each function reads the results it is given and returns
 * text or a list of lines; nothing is printed and no state is kept. Functions for a condition that
 * may not arise return an empty string or list when it did not. Some of the texts, such as those
 * on the estimator, the pinning and the noise, also go into the JSON report, so rewording them
 * changes that output too.
 */
#include "report_lines.h"

#include <cmath>
#include <map>

#include "report_document.h"
#include "report_figures.h"
#include "stats.h"

namespace zel::report {
namespace {

// A toolchain note, "<compiler> <version>\t<flags>", on one line.
std::string toolchain(const std::string &note) {
  // Only the first tab is replaced, and a note without one passes through unchanged. "cc 1.0\t-O2"
  // becomes "cc 1.0, flags -O2".
  std::string text = note;
  if (size_t tab = text.find('\t'); tab != std::string::npos) text.replace(tab, 1, ", flags ");
  return text;
}

// "1 earlier run", "4 earlier runs".
std::string earlier_runs(int count) {
  return std::to_string(count) + (count == 1 ? " earlier run" : " earlier runs");
}

// "; 3 runs off their CPU for over 5% of their time, slow whatever their probes", or "" when no
// run was: the runs the probe alone would not have called slow.
std::string off_cpu_note(const Analysis &analysis) {
  const int runs = analysis.state.off_cpu_runs;
  if (runs == 0) return "";
  // The rule is kept as the least share of time on the CPU, and the text gives the rest: 0.95
  // becomes (1 - 0.95) * 100, so "5%".
  const std::string share = format::fixed((1 - analysis.rules.least_cpu_share) * 100, 0) + "%";
  return runs == 1
             ? "; 1 run off its CPU for over " + share + " of its time, slow whatever its probe"
             : "; " + std::to_string(runs) + " runs off their CPU for over " + share +
                   " of their time, slow whatever their probes";
}

}  // namespace

std::string timed_headline_title(bool fast_state) {
  return std::string("Median time per build; ratio to the workload's reference") +
         (fast_state ? " in the fast state" : "") + ", 95% interval";
}

std::string counted_headline_title() {
  return "Instructions per build (cachegrind); ratio to the workload's reference, exact";
}

std::string mode_cost_title(const std::string &ratio_label, bool fast_state) {
  return "Mode costs (" + ratio_label + " ratios" + (fast_state ? " in the fast state" : "") + ")";
}

// The label and the fast-state wording come from the caller, who must pass what holds for the
// ratios shown under the title.
std::string suite_title(const std::string &ratio_label, bool fast_state) {
  return "Suite score per mode: the geometric mean of its " + ratio_label +
         " ratios to the references" + (fast_state ? " in the fast state" : "") +
         ", over the workloads named";
}

// Empty when the runs had no state probe, since then there is no fast state to describe.
std::string machine_state_line(const Analysis &analysis) {
  const StateSummary &state = analysis.state;
  if (!state.probed) return "";
  // Says where the fast level comes from, and the order of the tests matters. Runs it was learned
  // over come first. Failing those, earlier runs exist but this run's own level was below theirs
  // and is used. The last case is a machine with no earlier run. With learned_runs at 4 the text
  // is "learned over 4 earlier runs on this machine".
  std::string source =
      state.learned_runs > 0
          ? "learned over " + earlier_runs(state.learned_runs) + " on this machine"
      : state.earlier_runs > 0
          ? "this run's own, below the one " + earlier_runs(state.earlier_runs) +
                " on this machine learned"
          : "this run's own (no earlier run on this machine)";
  // The share is a fraction and the two times are in seconds, hence the factors: 0.8 is shown as
  // 80%, and 0.0123 s as 12.30 ms.
  return "machine state: " + format::fixed(state.fast_share * 100, 0) +
         "% of the runs in the fast state (state probe at most " +
         format::fixed(state.threshold_s * 1e3, 2) + " ms, fast level " +
         format::fixed(state.level_s * 1e3, 2) + " ms, " + source + ")" + off_cpu_note(analysis) +
         "; the ratios are estimated from the fast-state rounds";
}

std::string counted_summary_line(const Results &results) {
  return std::string("instructions counted in one run of each program") +
         (results.against ? " on each side" : "") + " under cachegrind, seed " +
         std::to_string(results.environment.seed) + ", " + format::duration(results.elapsed_s);
}

std::string timed_summary_line(const Results &results) {
  std::string line = std::to_string(results.rounds) + " rounds after " +
                     std::to_string(results.settings.schedule.warmup) + " warm-up, seed " +
                     std::to_string(results.environment.seed) + ", " +
                     format::duration(results.elapsed_s) + ", runner overhead " +
                     format::duration(results.overhead_s) + " per run";
  double widest = results.analysis.widest;
  // Without ratios there is no interval to speak of, so the clause is left out. The width is a
  // fraction, 0.012 being shown as ±1.2%, and an infinite one is put into words.
  if (!results.analysis.ratios.empty()) {
    line += std::isfinite(widest) ? ", widest interval ±" + format::fixed(widest * 100, 1) + "%"
                                  : ", widest interval unbounded";
  }
  return line;
}

std::string repeated_runs(const Results &results) {
  // The map sorts by the enum's value, so the reasons come out in the same order whichever was met
  // first. A reason that did not occur gets no entry, and an empty map means nothing was repeated.
  std::map<RepeatReason, int> counts;
  for (const RunRecord &run : results.runs) {
    if (run.repeated != RepeatReason::none) counts[run.repeated]++;
  }
  if (counts.empty()) return "";
  std::string text = "repeated runs, not counted:";
  for (const auto &[reason, count] : counts) {
    // The text ends in a colon only before the first item, which therefore follows a space; later
    // items follow a comma. Two reasons read as ": 2 ..., 1 ...".
    text += (text.back() == ':' ? " " : ", ") + std::to_string(count) + " " +
            repeat_reason_name(reason);
  }
  return text;
}

// Describes the method in one sentence built from the rules in force, so the numbers in it follow
// the settings. Under instruction counts the rules play no part and the function returns at once.
std::string estimator_text(Metric metric, const JudgeRules &rules) {
  if (metric == Metric::instructions) {
    return "the ratio of the two programs' counts, one run each: counts repeat exactly, so the "
           "ratios are exact";
  }
  const std::string least = std::to_string(rules.min_state_rounds);
  // With batches at 0 the intervals are not widened, and the clause is dropped.
  std::string batches = rules.batches > 0 ? ", widened to the range of the medians of " +
                                                std::to_string(rules.batches) +
                                                " consecutive batches of rounds so that a drift "
                                                "during the run widens it"
                                          : "";
  // substr(1) cuts the one-character sign from the percentage, as the band is a width and not a
  // change. The two wordings for a suite score differ in size: if two workloads' ends lie 0.03 and
  // 0.04 away in logarithms, independent errors give the root of 0.0009 + 0.0016 over 2, so 0.025,
  // while the mean gives 0.035.
  return "median of the per-round ratios in the fast state (of every round where runs have no "
         "state probe); 95% interval from order statistics" +
         batches + "; no result below " + least + " fast-state rounds; the slow state's estimate " +
         "beside it from " + least +
         " slow-state rounds, and where the two agree (each within the other's interval, within " +
         format::percent(rules.equivalence_band, 0).substr(1) + " of each other) the estimate from every round; "
         "a suite score is the geometric mean of its workloads' estimates, " +
         (rules.score_term_errors == stats::TermErrors::independent
              ? "each end of its interval as far from it, in logarithms, as the root of the sum "
                "of the squares of theirs over their number (their errors independent)"
              : "each end of its interval at the mean of theirs in logarithms") +
         "; an interval spans this run's machine state, and a run at another time, beside other "
         "neighbours, can lie outside it";
}

std::string pinning_line(const PinChoice &pinning) {
  // Every listed reason but the last returns its own text; following leaves the switch because its
  // text needs the counts of blocks put together below. A new reason without a case here would get
  // that text as well.
  switch (pinning.reason) {
    case PinReason::counted:
      return "not pinned: instruction counts do not depend on the CPU";
    case PinReason::pin_none:
      return "not pinned (--pin none)";
    case PinReason::pin_cpu:
      return "pinned to CPU " + std::to_string(pinning.cpu) + " (--pin)";
    case PinReason::one_cpu:
      return "not pinned: one CPU";
    case PinReason::following:
      break;
  }
  // Lists the blocks by CPU, with the separator placed before every item but the first: "12 on CPU
  // 3, 4 on CPU 5".
  std::string counts;
  for (const auto &[cpu, blocks] : pinning.blocks_on) {
    counts +=
        (counts.empty() ? "" : ", ") + std::to_string(blocks) + " on CPU " + std::to_string(cpu);
  }
  // Each withdrawal begins with its own semicolon, so the clauses can follow the counts directly
  // and an empty list leaves no trace.
  std::string withdrawals;
  for (const auto &[cpu, blocks] : pinning.withdrawn) {
    withdrawals += "; CPU " + std::to_string(cpu) + " withdrawn from the runner after " +
                   std::to_string(blocks) + " blocks";
  }
  // The two limits are read from the constants, so the sentence keeps up when they change. The
  // brackets around the conditionals are needed because + binds tighter than ?:.
  return "followed the fast CPU: each workload's block of runs pinned to the CPU a probe found "
         "fastest just before it, among at most " + std::to_string(most_probed_cpus) +
         " of those other processes used least since the last block, the last block's CPU and "
         "others in turn (" +
         std::to_string(choosing_passes) + " probes a CPU); blocks " +
         (counts.empty() ? "none" : counts) + withdrawals +
         (pinning.no_cpu_left ? "; no followed CPU was left, so the runs stopped there" : "");
}

std::vector<std::string> counted_method_lines(const Results &results) {
  const Environment &environment = results.environment;
  // The timed binaries are not the ones counted, so the toolchains given here belong to the
  // counted builds.
  return {"metric: instructions, one run of each program under cachegrind (--cache-sim=no) of " +
              environment.valgrind +
              " in the root folder with an empty environment; counts repeat exactly, so the "
              "ratios are exact",
          "counted builds (not the timed binaries): " + toolchain(environment.translated_toolchain) +
              "; references: " + toolchain(environment.reference_toolchain),
          pinning_line(results.settings.pinning)};
}

std::vector<std::string> timed_method_lines(const Results &results) {
  const Environment &environment = results.environment;
  const double target = results.settings.schedule.target_half_width;
  // A target of 0 or less means the rounds were not stopped by precision, and the text says so in
  // place of a width. A target of 0.01 is shown as ±1.0%.
  return {"ratios: " + estimator_text(Metric::time, results.analysis.rules) + "; " +
              (target > 0 ? "target ±" + format::fixed(target * 100, 1) + "%"
                          : "no target (--precision 0): every program ran until the budget was "
                            "spent"),
          pinning_line(results.settings.pinning),
          "hardware counters: " + hardware_counters_text(environment.hardware_counters)};
}

std::string hardware_counters_text(bool counted) {
  return counted ? "cycles and instructions per timed run" : "not available";
}

std::string short_of_target_line(const Results &results) {
  double target = results.settings.schedule.target_half_width;
  size_t short_of = 0;
  for (const RatioSummary &ratio : results.analysis.ratios) {
    // Adds one for each ratio that ratio_figure flags as short. The decision is left to that
    // function, so this total does not carry a rule of its own.
    short_of += ratio_figure(ratio, target).short_of_target;
  }
  if (short_of == 0) return "";
  return std::string(short_of_target_mark) + " " + std::to_string(short_of) + " of " +
         std::to_string(results.analysis.ratios.size()) + " ratios short of the target ±" +
         format::fixed(target * 100, 1) + "%: the budget was spent before they narrowed";
}

std::string state_limited_line(const Analysis &analysis) {
  size_t limited = 0;
  for (const RatioSummary &ratio : analysis.ratios) {
    // no_result gives an optional, and an empty one compares unequal to the enum value. Ratios
    // that have a result therefore add nothing, nor do those that lack one for another reason.
    limited += no_result(ratio) == NoResult::state_limited;
  }
  if (limited == 0) return "";
  return std::to_string(limited) + " of " + std::to_string(analysis.ratios.size()) +
         " ratios state-limited: too few rounds in the fast state for an estimate; a longer "
         "--budget, a quieter machine or --metric instructions would help";
}

std::vector<std::string> self_varying_lines(const Analysis &analysis) {
  std::vector<std::string> lines;
  // Both spreads are fractions: 0.034 is shown as 3.4%.
  auto share = [](double fraction) { return format::fixed(fraction * 100, 1) + "%"; };
  for (const SelfVaryingProgram &program : analysis.self_varying) {
    lines.push_back(program.program + " varies by itself: " + format::duration(program.low) +
                    " to " + format::duration(program.high) + " over " +
                    std::to_string(program.values) +
                    (analysis.state.probed ? " fast-state runs" : " runs") +
                    ", an interquartile spread of " + share(program.spread) +
                    " of its median beyond what moved every program of its rounds, against a "
                    "median of " +
                    share(program.others_spread) +
                    " for the other programs; its ratios rest on that and keep getting rounds "
                    "while the budget lasts");
  }
  return lines;
}

// Gathers this run's programs and then those of the second build, if there is one, so the lines
// come out in that order. Only pointers into results are held, and they are used up before the
// function returns.
std::vector<std::string> problems(const Results &results) {
  std::vector<const ProgramSummary *> programs;
  for (const ProgramSummary &program : results.analysis.programs) programs.push_back(&program);
  if (results.against) {
    for (const ProgramSummary &program : results.against->analysis.programs) {
      programs.push_back(&program);
    }
  }
  std::vector<std::string> lines;
  for (const ProgramSummary *summary : programs) {
    const ProgramSummary &program = *summary;
    if (program.state == ProgramState::ok) continue;
    // With a second build, each side's problem is named with its side.
    std::string side =
        results.against ? std::string(" (") + side_name(program.selected.side) + ")" : "";
    std::string line = program.selected.program.name + side + ": " + outcome_name(program);
    // A program can be in a bad state without a failed run on record; its line then ends after the
    // outcome.
    if (program.failure) {
      const Measurement &m = program.failure->measurement;
      line +=
          " (stdout \"" + format::excerpt(m.out) + "\", stderr \"" + format::excerpt(m.err) + "\")";
    }
    lines.push_back(line);
  }
  return lines;
}

// Shared by the comparison's line and the gate's, so both state the same requirement. It opens
// with the name of the inconclusive verdict, the word used for the verdict elsewhere. For which as
// "for a, b" and a minimum of 5, the rest reads "for a, b: an estimate needs 5 runs a side".
std::string too_few_runs_text(const std::string &which, const JudgeRules &rules, bool fast_state) {
  std::string text = change_verdict_name(stats::Verdict::inconclusive);
  if (!which.empty()) text += " " + which;
  return text + ": an estimate needs " + std::to_string(rules.min_state_rounds) +
         (fast_state ? " fast-state runs" : " runs") + " a side";
}

std::string too_few_runs_line(const Comparison &comparison, const JudgeRules &rules) {
  std::vector<std::string> programs;
  bool fast_state = false;
  for (const ProgramChange &program : comparison.changes) {
    if (program.change.verdict != stats::Verdict::inconclusive) continue;
    programs.push_back(program.program);
    // One program judged on its fast state is enough to make the whole line speak of fast-state
    // runs and suggest a quieter machine.
    fast_state = fast_state || program.fast_state;
  }
  if (programs.empty()) return "";
  return too_few_runs_text("for " + format::joined(programs), rules, fast_state) +
         "; more --rounds, a longer --budget" + (fast_state ? " or a quieter machine" : "") +
         " would help";
}

// The three conditions are independent, so there can be up to three lines. No lines means none of
// these failures occurred.
std::vector<std::string> gate_lines(const GateFailures &failures, const JudgeRules &rules) {
  std::vector<std::string> lines;
  if (failures.regressed) lines.push_back("regression beyond the allowed percentage");
  if (failures.uncompared > 0) {
    lines.push_back(std::to_string(failures.uncompared) +
                    " of the selected programs could not be compared with the baseline");
  }
  if (!failures.undecided.empty()) {
    // The first undecided program serves as the example, with its runs on both sides. Its
    // fast_state also sets the wording for the whole line.
    const ProgramChange &first = *failures.undecided[0];
    std::string which = "whether " + std::to_string(failures.undecided.size()) +
                        " of the compared programs regressed";
    lines.push_back(too_few_runs_text(which, rules, first.fast_state) + " (" + first.program +
                    ": " + std::to_string(first.baseline_runs) + " against " +
                    std::to_string(first.current_runs) + ")");
  }
  return lines;
}

std::string paired_gate_line(const PairedFailure &failure) {
  const std::string name = failure.program + ": ";
  // A regression is worded from the counts when the failure carries a change, and from the paired
  // ratio otherwise. This test has to come first, as the next one takes any remaining regression
  // and reads failure.ratio unchecked: a regression without a change must bring a ratio. The shift
  // is a factor, so 1.02 is passed on as 0.02.
  if (failure.gap == PairedGap::regressed && failure.change) {
    const EstimateChange &change = failure.change->change;
    return name + "more instructions than the other build beyond the allowed percentage, " +
           format::count(change.after.estimate) + " against " +
           format::count(change.before.estimate) + " (" +
           format::percent(change.shift - 1, metric_view(Metric::instructions).change_decimals) +
           ")";
  }
  if (failure.gap == PairedGap::regressed) {
    return name + "slower than the other build beyond the allowed percentage, " +
           format::ratio_value(failure.ratio->interval) + " (current / against)";
  }
  if (failure.gap == PairedGap::no_result) {
    // Falls back to too few runs both when there is no ratio at all and when the ratio itself
    // names no reason, so the brackets are never empty.
    NoResult why = failure.ratio ? no_result(*failure.ratio).value_or(NoResult::too_few_runs)
                                 : NoResult::too_few_runs;
    return name + "no paired ratio to judge (" + no_result_text(why) + ")";
  }
  return name + "missing on a side, " + missing_text(failure);
}

std::string missing_text(const PairedFailure &failure) {
  const ProgramSummary *summary = failure.summary;
  // The summary may be null, so it is tested before its state is read. A program whose state is ok
  // but which is missing all the same has no outcome worth naming, and gets "no timed runs".
  std::string state =
      summary && summary->state != ProgramState::ok ? outcome_name(*summary) : "no timed runs";
  return state + " (" + side_name(failure.side) + ")";
}

std::string side_place(const std::string &folder, const std::optional<std::string> &commit) {
  return folder + " (" + (commit ? "commit " + *commit : "not in a git work tree") + ")";
}

// The current build comes first, then the one it is set against. The lambda gives both lines the
// same form.
std::vector<std::string> side_lines(const Against &against) {
  auto line = [](Side side, const std::string &folder, const std::optional<std::string> &commit) {
    return std::string(side_name(side)) + ": " + side_place(folder, commit);
  };
  return {line(Side::current, against.current_folder, against.current_commit),
          line(Side::against, against.folder, against.commit)};
}

std::vector<std::string> uncompared(const Comparison &comparison) {
  std::vector<std::string> lines;
  for (const UncomparedProgram &program : comparison.uncompared) {
    // gap_name also supplies the "reason" in the JSON report, so both reports use the same word.
    lines.push_back(program.program + ": " + gap_name(program.gap));
  }
  return lines;
}

std::string state_probe_line(const Results &results) {
  std::vector<double> probes;
  for (const RunRecord &run : results.runs) {
    // Runs without a probe are passed over, so the figures below rest only on probes that were
    // made.
    if (run.probe_s) probes.push_back(*run.probe_s);
  }
  // The median and the quantiles need at least one probe, and the share divides by the elapsed
  // time. Written as !(x > 0), the test also catches a NaN.
  if (probes.empty() || !(results.elapsed_s > 0)) return "";
  double total = 0;
  for (double probe : probes) total += probe;
  auto share = [&](double seconds) {
    // 0.6 s of probes in a run of 120 s is 0.5%.
    return format::fixed(100 * seconds / results.elapsed_s, 1) + "% of the run's time";
  };
  // The spread is the 90th percentile over the 10th: 1.5 ms over 1.0 ms is shown as 1.50×, and a
  // value near 1 means the probes hardly differed.
  std::string line = "state probe before each timed run: median " +
                     format::duration(stats::median(probes)) + ", 90th percentile " +
                     format::fixed(stats::quantile(probes, 0.9) / stats::quantile(probes, 0.1), 2) +
                     "× the 10th over the run; " + share(total);
  const PinChoice &pinning = results.settings.pinning;
  if (pinning.followed.empty()) return line;
  // The second share includes the first: it is the probes before the runs plus those that chose a
  // CPU, so the two must not be added up.
  return line + ", with the probes that chose the fast CPU before each block " +
         share(total + pinning.choosing_s);
}

std::vector<std::string> environment_lines(const Results &results) {
  const Environment &e = results.environment;
  const NoiseReport &noise = results.noise;
  return {"commit " + e.git_commit + ", " + e.date + ", kernel " + e.kernel,
          "machine: " + identity_text(e.machine),
          "toolchains: translated " + toolchain(e.translated_toolchain) + "; reference " +
              toolchain(e.reference_toolchain),
          "load average " + noise.load_average + "; governor " + noise.governor + "; turbo " +
              noise.turbo + "; ASLR " + noise.aslr};
}

std::vector<std::string> noise_warnings(const Results &results) {
  std::vector<std::string> warnings;
  // When the first process of a PID namespace ends, the kernel kills the others in it. Without a
  // namespace that clean-up is missing, hence the warning.
  if (!results.noise.pid_namespaces_permitted) {
    warnings.push_back(
        "no PID namespace permitted for the programs: what a program starts and leaves running "
        "outlives a runner killed by SIGKILL");
  }
  // One warning for each program that variable_programs picks out. The variation is a fraction of
  // the mean, so 0.05 is shown as 5.0%.
  for (const VariableProgram &variable : variable_programs(results.analysis)) {
    warnings.push_back(variable.program + " varies by " +
                       format::fixed(variable.variation * 100, 1) +
                       "% (coefficient of variation); the machine may be busy");
  }
  return warnings;
}

}  // namespace zel::report
