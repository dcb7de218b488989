#include <cmath>
#include <cstdio>
#include <map>

#include "report.h"
#include "report_format.h"

namespace zel {
namespace {

// The titles name the metric whose ratios they show.
std::string suite_title(Metric metric) {
  return std::string("Suite score per mode: the geometric mean of its ") +
         format::ratio_label(metric) + " ratios to the references, over the workloads named";
}

std::string mode_cost_title(Metric metric) {
  return std::string("Mode costs (") + format::ratio_label(metric) + " ratios)";
}

std::vector<format::Row> program_table(const Analysis &analysis) {
  return analysis.metric == Metric::time ? format::program_rows(analysis)
                                         : format::counted_program_rows(analysis);
}

std::string section(const std::string &title, const std::vector<format::Row> &rows, bool colour) {
  if (rows.empty()) return "";
  return "\n" + title + "\n" + format::aligned_table(rows, colour);
}

std::string summary_line(const Results &results) {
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
  if (!results.analysis.ratios.empty()) {
    line += std::isfinite(widest) ? ", widest interval ±" + format::fixed(widest * 100, 1) + "%"
                                  : ", widest interval unbounded";
  }
  return line + "\n";
}

// The runs that were run again and count in no statistic, by reason; empty when there are none.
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
  return text + "\n";
}

std::string problems(const Results &results) {
  std::string text;
  for (const ProgramSummary &program : results.analysis.programs) {
    if (program.state == ProgramState::ok) continue;
    text += program.target.program.name + ": " + state_name(program);
    if (program.failure) {
      const Measurement &m = program.failure->measurement;
      text +=
          " (stdout \"" + format::excerpt(m.out) + "\", stderr \"" + format::excerpt(m.err) + "\")";
    }
    text += "\n";
  }
  return text;
}

std::string lines(const std::vector<std::string> &items, const std::string &prefix = "") {
  std::string text;
  for (const std::string &item : items) text += prefix + item + "\n";
  return text;
}

// The selected programs the comparison left out, one line each.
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

}  // namespace

std::string terminal_report(const Results &results, bool colour) {
  const Analysis &analysis = results.analysis;
  std::string text =
      summary_line(results) + repeated_runs(results) + lines(format::method_lines(results));
  std::vector<std::string> unreached = format::unreached_lines(results);
  if (!unreached.empty()) text += "\nNot within the target\n" + lines(unreached);
  text += section(format::headline_title(analysis.metric), format::headline_rows(analysis), colour);
  text += section(mode_cost_title(analysis.metric), format::mode_cost_rows(analysis), colour);
  text += section(suite_title(analysis.metric), format::suite_score_rows(analysis), colour);
  text += section("Programs", program_table(analysis), colour);
  std::string failed = problems(results);
  if (!failed.empty()) text += "\nProblems\n" + failed;
  if (const std::optional<Comparison> &comparison = results.comparison) {
    text += section("Against " + comparison->baseline, format::change_rows(comparison->changes),
                    colour);
    for (const ProgramChange &change : comparison->changes) {
      if (!change.exact && (change.baseline_runs < few_runs || change.current_runs < few_runs)) {
        text += "warning: " + change.program + " has fewer than " + std::to_string(few_runs) +
                " runs on a side; the test is rough\n";
      }
    }
    std::string left_out = uncompared(*comparison);
    if (!left_out.empty()) text += "\nNot compared\n" + left_out;
  }
  text += "\nNoise\n" + noise(results.noise);
  return text;
}

std::string markdown_report(const Results &results) {
  const Analysis &analysis = results.analysis;
  std::string text = "# Benchmark results\n\n" + summary_line(results) + repeated_runs(results) +
                     "\nCommit " +
                     results.environment.git_commit + ", " + results.environment.date + ", " +
                     results.environment.cpu_model + " (" +
                     std::to_string(results.environment.cores) + " cores).\n\n" +
                     lines(format::method_lines(results), "- ");
  std::vector<std::string> unreached = format::unreached_lines(results);
  if (!unreached.empty()) text += "\n## Not within the target\n\n" + lines(unreached, "- ");
  auto add = [&](const std::string &title, const std::vector<format::Row> &rows) {
    if (!rows.empty()) text += "\n## " + title + "\n\n" + format::markdown_table(rows);
  };
  add(format::headline_title(analysis.metric), format::headline_rows(analysis));
  add(mode_cost_title(analysis.metric), format::mode_cost_rows(analysis));
  add(suite_title(analysis.metric), format::suite_score_rows(analysis));
  add("Programs", program_table(analysis));
  std::string failed = problems(results);
  if (!failed.empty()) text += "\n## Problems\n\n```\n" + failed + "```\n";
  if (const std::optional<Comparison> &comparison = results.comparison) {
    add("Against " + comparison->baseline, format::change_rows(comparison->changes));
    std::string left_out = uncompared(*comparison);
    if (!left_out.empty()) text += "\n## Not compared\n\n```\n" + left_out + "```\n";
  }
  text += "\n## Noise\n\n" + noise(results.noise);
  return text;
}

}  // namespace zel
