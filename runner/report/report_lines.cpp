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
  std::string text = note;
  if (size_t tab = text.find('\t'); tab != std::string::npos) text.replace(tab, 1, ", flags ");
  return text;
}

}  // namespace

std::string headline_title(Metric metric, bool fast_state) {
  if (metric == Metric::time) {
    return std::string("Median time per build; ratio to the workload's reference") +
           (fast_state ? " in the fast state" : "") + ", 95% interval";
  }
  return "Instructions per build (cachegrind); ratio to the workload's reference, exact";
}

std::string mode_cost_title(Metric metric, bool fast_state) {
  return std::string("Mode costs (") + format::ratio_label(metric) + " ratios" +
         (fast_state ? " in the fast state" : "") + ")";
}

std::string suite_title(Metric metric, bool fast_state) {
  return std::string("Suite score per mode: the geometric mean of its ") +
         format::ratio_label(metric) + " ratios to the references" +
         (fast_state ? " in the fast state" : "") + ", over the workloads named";
}

std::string machine_state_line(const Analysis &analysis) {
  const StateSummary &state = analysis.state;
  if (!state.probed) return "";
  std::string source =
      state.learned_runs > 0
          ? "learned over " + std::to_string(state.learned_runs) + " earlier runs on this machine"
      : state.earlier_runs > 0
          ? "this run's own, below the one " + std::to_string(state.earlier_runs) +
                " earlier runs on this machine learned"
          : "this run's own (no earlier run on this machine)";
  return "machine state: " + format::fixed(state.fast_share * 100, 0) +
         "% of the runs in the fast state (state probe at most " +
         format::fixed(state.threshold_s * 1e3, 2) + " ms, fast level " +
         format::fixed(state.level_s * 1e3, 2) + " ms, " + source +
         "); the ratios are estimated from the fast-state rounds";
}

std::string summary_line(const Results &results) {
  if (results.settings.metric == Metric::instructions) {
    return "instructions counted in one run of each program under cachegrind, seed " +
           std::to_string(results.environment.seed) + ", " + format::duration(results.elapsed_s);
  }
  std::string line = std::to_string(results.rounds) + " rounds after " +
                     std::to_string(results.settings.schedule.warmup) + " warm-up, seed " +
                     std::to_string(results.environment.seed) + ", " +
                     format::duration(results.elapsed_s) + ", runner overhead " +
                     format::duration(results.overhead_s) + " per run";
  double widest = results.analysis.widest;
  if (!results.analysis.ratios.empty()) {
    line += std::isfinite(widest) ? ", widest interval ±" + format::fixed(widest * 100, 1) + "%"
                                  : ", widest interval unbounded";
  }
  return line;
}

std::string repeated_runs(const Results &results) {
  std::map<RepeatReason, int> counts;
  for (const RunRecord &run : results.runs) {
    if (run.repeated != RepeatReason::none) counts[run.repeated]++;
  }
  if (counts.empty()) return "";
  std::string text = "repeated runs, not counted:";
  for (const auto &[reason, count] : counts) {
    text += (text.back() == ':' ? " " : ", ") + std::to_string(count) + " " +
            repeat_reason_name(reason);
  }
  return text;
}

std::vector<std::string> method_lines(const Results &results) {
  const Environment &environment = results.environment;
  if (results.settings.metric == Metric::instructions) {
    return {
        "metric: instructions, one run of each program under cachegrind (--cache-sim=no) of " +
            environment.valgrind +
            " in the root folder with an empty environment; counts repeat exactly, so the "
            "ratios are exact",
        "counted builds (not the timed binaries): " + toolchain(environment.translated_toolchain) +
            "; references: " + toolchain(environment.reference_toolchain),
        results.settings.pinning.reason};
  }
  const double target = results.settings.schedule.target_half_width;
  return {std::string("ratios: ") + ratio_estimator + "; " +
              (target > 0 ? "target ±" + format::fixed(target * 100, 1) + "%"
                          : "no target (--precision 0): every program ran until the budget was "
                            "spent"),
          results.settings.pinning.reason, "hardware counters: " + environment.hardware_counters};
}

std::string short_of_target_line(const Results &results) {
  double target = results.settings.schedule.target_half_width;
  size_t short_of = 0;
  for (const RatioSummary &ratio : results.analysis.ratios) {
    short_of += short_of_target(ratio, target);
  }
  if (short_of == 0) return "";
  return std::string(short_of_target_mark) + " " + std::to_string(short_of) + " of " +
         std::to_string(results.analysis.ratios.size()) + " ratios short of the target ±" +
         format::fixed(target * 100, 1) + "%: the budget was spent before they narrowed";
}

std::string state_limited_line(const Analysis &analysis) {
  size_t limited = 0;
  for (const RatioSummary &ratio : analysis.ratios) limited += ratio.state_limited;
  if (limited == 0) return "";
  return std::to_string(limited) + " of " + std::to_string(analysis.ratios.size()) +
         " ratios state-limited: too few rounds in the fast state for an estimate; a longer "
         "--budget, a quieter machine or --metric instructions would help";
}

std::vector<std::string> problems(const Results &results) {
  std::vector<std::string> lines;
  for (const ProgramSummary &program : results.analysis.programs) {
    if (program.state == ProgramState::ok) continue;
    std::string line = program.target.program.name + ": " + state_name(program);
    if (program.failure) {
      const Measurement &m = program.failure->measurement;
      line +=
          " (stdout \"" + format::excerpt(m.out) + "\", stderr \"" + format::excerpt(m.err) + "\")";
    }
    lines.push_back(line);
  }
  return lines;
}

std::string too_few_runs_line(const Comparison &comparison) {
  std::vector<std::string> programs;
  bool fast_state = false;
  for (const ProgramChange &program : comparison.changes) {
    if (program.change.verdict != stats::Verdict::inconclusive) continue;
    programs.push_back(program.program);
    fast_state = fast_state || program.fast_state;
  }
  if (programs.empty()) return "";
  return "too few runs to tell for " + format::joined(programs) + ": an estimate needs " +
         std::to_string(min_state_rounds) + (fast_state ? " fast-state runs" : " runs") +
         " a side; more --rounds, a longer --budget" + (fast_state ? " or a quieter machine" : "") +
         " would help";
}

std::vector<std::string> uncompared(const Comparison &comparison) {
  std::vector<std::string> lines;
  for (const UncomparedProgram &program : comparison.uncompared) {
    lines.push_back(program.program + ": " + gap_name(program.gap));
  }
  return lines;
}

std::string state_probe_line(const Results &results) {
  std::vector<double> probes;
  for (const RunRecord &run : results.runs) {
    if (run.probe_s) probes.push_back(*run.probe_s);
  }
  if (probes.empty() || !(results.elapsed_s > 0)) return "";
  double total = 0;
  for (double probe : probes) total += probe;
  auto share = [&](double seconds) {
    return format::fixed(100 * seconds / results.elapsed_s, 1) + "% of the run's time";
  };
  std::string line = "state probe before each timed run: median " +
                     format::duration(stats::median(probes)) + ", 90th percentile " +
                     format::fixed(stats::quantile(probes, 0.9) / stats::quantile(probes, 0.1), 2) +
                     "× the 10th over the run; " + share(total);
  const PinChoice &pinning = results.settings.pinning;
  if (pinning.followed.empty()) return line;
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

}  // namespace zel::report
