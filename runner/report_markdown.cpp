#include "report.h"
#include "report_text.h"

namespace zel {

std::string markdown_report(const Results &results) {
  const Analysis &analysis = results.analysis;
  std::string text = "# Benchmark results\n\n" + format::summary_line(results) +
                     format::repeated_runs(results) + "\nCommit " + results.environment.git_commit +
                     ", " + results.environment.date + ", " + results.environment.cpu_model + " (" +
                     std::to_string(results.environment.cores) + " cores).\n\n" +
                     format::lines(format::method_lines(results), "- ");
  std::vector<std::string> unreached = format::unreached_lines(results);
  if (!unreached.empty()) text += "\n## Not within the target\n\n" + format::lines(unreached, "- ");
  auto add = [&](const std::string &title, const std::vector<format::Row> &rows) {
    if (!rows.empty()) text += "\n## " + title + "\n\n" + format::markdown_table(rows);
  };
  add(format::headline_title(analysis.metric), format::headline_rows(analysis));
  add(format::mode_cost_title(analysis.metric), format::mode_cost_rows(analysis));
  add(format::suite_title(analysis.metric), format::suite_score_rows(analysis));
  add("Programs", format::program_table(analysis));
  std::string failed = format::problems(results);
  if (!failed.empty()) text += "\n## Problems\n\n```\n" + failed + "```\n";
  if (const std::optional<Comparison> &comparison = results.comparison) {
    add("Against " + comparison->baseline, format::change_rows(comparison->changes));
    std::string left_out = format::uncompared(*comparison);
    if (!left_out.empty()) text += "\n## Not compared\n\n```\n" + left_out + "```\n";
  }
  text += "\n## Noise\n\n" + format::noise(results.noise);
  return text;
}

}  // namespace zel
