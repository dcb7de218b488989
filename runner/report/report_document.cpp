/*
 * Builds the Document that the reports render, and holds the choices about how its figures read.
 * results_document takes the metric's MetricView once, then adds the sections in reading order, so
 * the order of its calls is the order of the report. The row, line and chart builders are called
 * without first asking whether they have anything to show: empty blocks are dropped on the way in,
 * and so is a section left without blocks. metric_view and ratio_figure hold no results of their
 * own and can be called apart from a document.
 */
#include "report_document.h"

#include "report.h"
#include "report_figures.h"
#include "report_lines.h"
#include "report_parts.h"

namespace zel::report {
namespace {

std::string millions_of_instructions(double count) {
  return format::fixed(count / 1e6, 2) + " M instr";
}

// A count has no spread, so the interval's bounds are left out. The signature has to stay that of
// MetricView's change_side.
std::string count_of(const stats::Interval &estimate) {
  return format::count(estimate.estimate);
}

std::string fine_ratio(const stats::Interval &estimate) {
  return format::fixed(estimate.estimate, 3) + "× [" + format::fixed(estimate.low, 3) + ", " +
         format::fixed(estimate.high, 3) + "]";
}

// Five decimals, because counts are exact and small moves are real: 1.00012 keeps its difference
// here, where fine_ratio's three decimals would write 1.000.
std::string exact_ratio(const stats::Interval &estimate) {
  return format::fixed(estimate.estimate, 5) + "×";
}

// A kind added to Block needs its own branch here, or std::visit no longer gets a bool from every
// alternative and the build fails. A table with nothing but a header row counts as filled, so a
// row builder has to return no rows at all when it has none to put under the header.
bool empty(const Block &block) {
  return std::visit(
      [](const auto &b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, Lines>) return b.lines.empty();
        if constexpr (std::is_same_v<B, List>) return b.items.empty();
        if constexpr (std::is_same_v<B, Table>) return b.rows.empty();
        if constexpr (std::is_same_v<B, Chart>) return b.svg.empty();
      },
      block);
}

// The strings that are not empty.
std::vector<std::string> present(std::vector<std::string> lines) {
  // Lets a line builder return an empty string to leave its line out; the order of the others is
  // kept.
  std::erase(lines, "");
  return lines;
}

// Keeps the rule that no section of a Document is empty, so sections are added through here. The
// blocks are taken by value as they are filtered and then moved into the section.
void add(Document &document, const std::string &heading, std::vector<Block> blocks) {
  std::erase_if(blocks, empty);
  if (!blocks.empty()) document.sections.push_back(Section{heading, std::move(blocks)});
}

void add_comparison(Document &document, const Comparison &comparison, const Analysis &analysis) {
  // Without present, an empty line would make a list of one blank item, which counts as content
  // and would keep the block.
  add(document, "Against " + comparison.baseline,
      {Table{change_rows(comparison.changes, analysis.metric)},
       List{present({too_few_runs_line(comparison, analysis.rules)})}});
  add(document, "Not compared", {List{uncompared(comparison)}});
}

}  // namespace

// Both views are built on first use and live until the program ends, so the reference may be kept.
// Any metric other than Metric::time gets the instruction view; a third metric would need its own
// view and a wider choice at the return.
const MetricView &metric_view(Metric metric) {
  static const MetricView time{
      .timed = true,
      .ratio_label = "time",
      .ratio_chart_title =
          "Time ratio to the workload's reference (median, 95% interval; right of 1 is slower)",
      .amount = format::duration,
      .change_side = format::duration_value,
      .change_side_field = "median_s",
      .change_decimals = 1,
      .step_side = fine_ratio,
      .step_note = ""};
  static const MetricView instructions{
      .timed = false,
      .ratio_label = "instruction count",
      .ratio_chart_title =
          "Instruction count ratio to the workload's reference (exact; right of 1 is more)",
      .amount = millions_of_instructions,
      .change_side = count_of,
      .change_side_field = "instructions",
      .change_decimals = 3,
      .step_side = exact_ratio,
      .step_note = " (instruction counts)"};
  return metric == Metric::time ? time : instructions;
}

const char *no_result_text(NoResult reason) {
  return words_in(no_result_words, reason).name;
}

// The cases are tried in order: no result first, as there is then no figure to print, then the
// exact ratio, then the interval. With a target of 0.02, a ratio with too few runs gives its
// reason, an inconclusive tone and the mark; a state-limited one gives the same without the mark.
RatioFigure ratio_figure(const RatioSummary &ratio, double target_half_width) {
  const Estimate estimate = ratio.estimate();
  if (std::optional<NoResult> why = no_result(estimate)) {
    // Too few runs for an interval is short of any target; a state-limited ratio is not judged
    // against one.
    bool short_of = *why == NoResult::too_few_runs && target_half_width > 0;
    return RatioFigure{Display::no_result, no_result_text(*why), Tone::inconclusive, short_of};
  }
  const std::string verdict = stats::verdict_name(ratio.verdict);
  const Tone tone = tone_of(ratio.verdict);
  if (estimate.exact) {
    return RatioFigure{Display::exact, format::fixed(ratio.interval.estimate, 3) + "× " + verdict,
                       tone, false};
  }
  // A target of 0 means that none was set. Without the first test, any interval with some width
  // would exceed it and be marked.
  bool wide =
      target_half_width > 0 && stats::relative_half_width(ratio.interval) > target_half_width;
  return RatioFigure{Display::interval, format::ratio_value(ratio.interval) + " " + verdict, tone,
                     wide};
}

// The answer first: the machine's state the ratios were judged by, the mode costs and each build
// against its reference, the suite scores and each ratio's fast and slow state, then the problems,
// how the run went, the programs' own figures, the comparison and the machine.
Document results_document(const Results &results) {
  const Analysis &analysis = results.analysis;
  const MetricView &view = metric_view(analysis.metric);
  const double target = results.settings.schedule.target_half_width;
  // Here this only changes the wording of titles; the row builders get the whole analysis instead.
  const bool fast_state = analysis.state.probed;
  Document document{"zel benchmark results", {}};
  add(document, "Machine state", {Lines{present({machine_state_line(analysis)})}});
  const bool timed = view.timed;
  // A run with a second build asks first how the current build fares against it.
  const std::optional<Against> &against = results.against;
  if (against && timed) {
    add(document, "Current build against the other (paired time ratio, current / against)",
        {Lines{side_lines(*against)}, Table{paired_rows(analysis, *against)},
         Chart{paired_chart(results)}});
  } else if (against) {
    add(document, "Current build against the other (instruction counts, exact)",
        {Lines{side_lines(*against)}, Table{counted_pair_rows(analysis, *against)},
         List{counted_difference_lines(moved_first(against->counted))}});
  }
  const std::string label = view.ratio_label;
  add(document, mode_cost_title(label, fast_state), {Table{mode_cost_rows(analysis, target)}});
  add(document, timed ? timed_headline_title(fast_state) : counted_headline_title(),
      {Table{headline_rows(analysis, target)}, Chart{svg_chart(results)}});
  add(document, suite_title(label, fast_state), {Table{suite_score_rows(analysis, target)}});
  add(document, "Fast and slow state", {Table{state_rows(analysis)}});
  std::vector<std::string> notes =
      present({short_of_target_line(results), state_limited_line(analysis)});
  for (const std::string &line : self_varying_lines(analysis)) notes.push_back(line);
  // The notes have no heading and join the section added last, so this must stay after the ratio
  // sections and before Problems. That section is the fast and slow state for probed runs,
  // otherwise the last one above that had content.
  if (!notes.empty()) document.sections.back().blocks.push_back(Lines{notes});
  add(document, "Problems", {List{problems(results)}});
  add(document, "Run",
      {Lines{present({timed ? timed_summary_line(results) : counted_summary_line(results),
                      repeated_runs(results)})},
       List{present(timed ? timed_method_lines(results) : counted_method_lines(results))}});
  // Counted programs run once each: there is no spread of runs to draw.
  if (timed) add(document, "Every run", {Chart{run_strips(results)}});
  add(document, "Programs",
      {Table{timed ? timed_program_rows(analysis) : counted_program_rows(analysis)}});
  add(document, "Where the instructions go",
      {List{part_lines(analysis)}, Chart{parts_chart(analysis)}});
  add(document, "Where the differences lie", {List{difference_lines(analysis)}});
  if (results.comparison) add_comparison(document, *results.comparison, analysis);
  std::vector<std::string> warnings;
  for (const std::string &warning : noise_warnings(results))
    warnings.push_back("warning: " + warning);
  std::vector<std::string> environment = environment_lines(results);
  // Appended before present runs, so an empty probe line leaves no blank line.
  environment.push_back(state_probe_line(results));
  add(document, "Environment and noise", {Lines{present(environment)}, List{warnings}});
  return document;
}

}  // namespace zel::report
