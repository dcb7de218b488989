/*
 * Joins the terminal report from texts and table rows made by format: the summary first, then the
 * tables, problems, comparison and noise. Parts with nothing to tell are left out together with
 * their titles, except the noise section, which is always printed. The colour flag reaches only
 * the tables.
 */
#include "report.h"
#include "report_text.h"

namespace zel {
namespace {

// The blank line before the title belongs to the section, so a section without rows leaves no gap.
std::string section(const std::string &title, const std::vector<format::Row> &rows, bool colour) {
  if (rows.empty()) return "";
  return "\n" + title + "\n" + format::aligned_table(rows, colour);
}

}  // namespace

std::string terminal_report(const Results &results, bool colour) {
  const Analysis &analysis = results.analysis;
  std::string text = format::summary_line(results) + format::repeated_runs(results) +
                     format::lines(format::method_lines(results));
  std::vector<std::string> unreached = format::unreached_lines(results);
  if (!unreached.empty()) text += "\nNot within the target\n" + format::lines(unreached);
  text += section(format::headline_title(analysis.metric), format::headline_rows(analysis), colour);
  text +=
      section(format::mode_cost_title(analysis.metric), format::mode_cost_rows(analysis), colour);
  text += section(format::suite_title(analysis.metric), format::suite_score_rows(analysis), colour);
  text += section("Programs", format::program_table(analysis), colour);
  std::string failed = format::problems(results);
  if (!failed.empty()) text += "\nProblems\n" + failed;
  if (const std::optional<Comparison> &comparison = results.comparison) {
    text += section("Against " + comparison->baseline, format::change_rows(comparison->changes),
                    colour);
    // Exact changes need no number of runs, so only the others are checked. One side below
    // few_runs is enough for a warning, which follows the table it qualifies.
    for (const ProgramChange &change : comparison->changes) {
      if (!change.exact && (change.baseline_runs < few_runs || change.current_runs < few_runs)) {
        text += "warning: " + change.program + " has fewer than " + std::to_string(few_runs) +
                " runs on a side; the test is rough\n";
      }
    }
    std::string left_out = format::uncompared(*comparison);
    if (!left_out.empty()) text += "\nNot compared\n" + left_out;
  }
  text += "\nNoise\n" + format::noise(results.noise);
  return text;
}

}  // namespace zel
