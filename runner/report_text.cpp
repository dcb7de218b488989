/*
 * Builds the plain-text pieces of a report, each function turning results into a string without
 * printing or keeping state. Texts made of lines end each one with a newline, and those that list
 * findings are empty when there are none, so a caller can test for that before it writes a title.
 */
#include "report_text.h"

#include <cmath>
#include <map>

namespace zel::format {

std::string suite_title(Metric metric) {
  return std::string("Suite score per mode: the geometric mean of its ") +
         format::ratio_label(metric) + " ratios to the references, over the workloads named";
}

std::string mode_cost_title(Metric metric) {
  return std::string("Mode costs (") + format::ratio_label(metric) + " ratios)";
}

// Rows differ by metric, so a caller need not choose between timed and counted columns itself.
std::vector<format::Row> program_table(const Analysis &analysis) {
  return analysis.metric == Metric::time ? format::program_rows(analysis)
                                         : format::counted_program_rows(analysis);
}

std::string summary_line(const Results &results) {
  // A counted run has no rounds, warm-up or intervals to report, so it gets a line of its own and
  // returns early.
  if (results.settings.metric == Metric::instructions) {
    return "instructions counted in one run of each program under cachegrind, seed " +
           std::to_string(results.environment.seed) + ", " + format::duration(results.elapsed_s) +
           "\n";
  }
  std::string line = std::to_string(results.rounds) + " rounds after " +
                     std::to_string(results.settings.schedule.warmup) + " warm-up, seed " +
                     std::to_string(results.environment.seed) + ", " +
                     format::duration(results.elapsed_s) + ", runner overhead " +
                     format::duration(results.overhead_s) + " per run";
  double widest = results.analysis.widest;
  // Without ratios there is no interval to speak of. widest is a fraction: 0.034 is shown as
  // ±3.4%, and an infinite one is put in words.
  if (!results.analysis.ratios.empty()) {
    line += std::isfinite(widest) ? ", widest interval ±" + format::fixed(widest * 100, 1) + "%"
                                  : ", widest interval unbounded";
  }
  return line + "\n";
}

std::string repeated_runs(const Results &results) {
  // An ordered map lists the reasons in the order of their enumerators, so the same counts give
  // the same line whatever the order of runs.
  std::map<RepeatReason, int> counts;
  for (const RunRecord &run : results.runs) {
    if (run.repeated != RepeatReason::none) counts[run.repeated]++;
  }
  if (counts.empty()) return "";
  std::string text = "repeated runs, not counted:";
  for (const auto &[reason, count] : counts) {
    // The text ends in a colon only before the first entry, which tells whether a space or a comma
    // comes next.
    text += (text.back() == ':' ? " " : ", ") + std::to_string(count) + " " +
            repeat_reason_name(reason);
  }
  return text + "\n";
}

std::string problems(const Results &results) {
  std::string text;
  for (const ProgramSummary &program : results.analysis.programs) {
    if (program.state == ProgramState::ok) continue;
    text += program.target.program.name + ": " + state_name(program);
    // The output is quoted only when a failed run was kept; otherwise the state stands alone.
    if (program.failure) {
      const Measurement &m = program.failure->measurement;
      text +=
          " (stdout \"" + format::excerpt(m.out) + "\", stderr \"" + format::excerpt(m.err) + "\")";
    }
    text += "\n";
  }
  return text;
}

std::string lines(const std::vector<std::string> &items, const std::string &prefix) {
  std::string text;
  for (const std::string &item : items) text += prefix + item + "\n";
  return text;
}

std::string uncompared(const Comparison &comparison) {
  std::string text;
  for (const UncomparedProgram &program : comparison.uncompared) {
    text += program.program + ": " + gap_name(program.gap) + "\n";
  }
  return text;
}

std::string noise(const NoiseReport &noise) {
  std::string text = "load average " + noise.load_average + "; governor " + noise.governor +
                     "; turbo " + noise.turbo + "; ASLR " + noise.aslr + "\n";
  for (const std::string &warning : noise.warnings) text += "warning: " + warning + "\n";
  return text;
}

}  // namespace zel::format
