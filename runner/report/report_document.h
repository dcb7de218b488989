// The report, built once from the results: sections of lines, lists, tables and charts. Every
// choice that depends on the metric (metric_view), how each ratio's figure shows (ratio_figure)
// and every warning is made here; the terminal, Markdown and HTML reports, results.json, the
// charts and the history page only render these values, each escaping outside text for its
// format.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "results.h"
#include "tone.h"

namespace zel::report {

struct Cell {
  std::string text;
  Tone tone = Tone::neutral;
};
using Row = std::vector<Cell>;

struct Lines {  // a paragraph, one line each
  std::vector<std::string> lines;
};
struct List {  // items, one per line
  std::vector<std::string> items;
};
struct Table {  // the first row is the header
  std::vector<Row> rows;
};
struct Chart {  // an SVG document; only pages show charts
  std::string svg;
};
using Block = std::variant<Lines, List, Table, Chart>;

struct Section {
  std::string heading;
  std::vector<Block> blocks;
};

struct Document {
  std::string title;
  std::vector<Section> sections;  // none empty
};

Document results_document(const Results &results);

// How the reports and pages write one metric's values, chosen once per metric (metric_view).
struct MetricView {
  // The values are wall times: each program has its runs' time statistics, the run a spread of
  // runs to draw and hyperfine's layout. Otherwise they are counts, one run each.
  bool timed;
  const char *ratio_label;              // what the ratios are called in titles: "time", ...
  const char *ratio_chart_title;        // the title of the chart of ratios to the reference
  std::string (*amount)(double value);  // a program's value: "41.2 ms", "390.82 M instr"
  // A side of a change: a median with its 95% interval, or a count.
  std::string (*change_side)(const stats::Interval &estimate);
  // results.json's name of a change's side, after "baseline_" and "current_".
  const char *change_side_field;
  // A change's or a step's size in percent: counts to a thousandth, as any move of them is real.
  int change_decimals;
  // A ratio's estimate on either side of a history step, to a thousandth with its 95% interval,
  // or exactly, and what the step's ratio is noted with.
  std::string (*step_side)(const stats::Interval &estimate);
  const char *step_note;
};
const MetricView &metric_view(Metric metric);

// How a ratio's figure shows: the exact ratio of two counts, an estimate with its 95% interval,
// or, where the judge finds no result, its reason in place of the figure.
enum class Display { exact, interval, no_result };

// A ratio's figure as every report and page shows it, decided once from the judge's estimate.
struct RatioFigure {
  Display display = Display::interval;
  // "1.083× slower", "1.08× [1.06, 1.10] slower", or the reason: "state-limited", "too few runs".
  std::string text;
  Tone tone = Tone::neutral;  // the verdict's; inconclusive for a ratio without a result
  // The interval is still wider than the precision asked for, so the figure carries
  // short_of_target_mark: never an exact or a state-limited figure, and none without a target
  // (0); one with too few runs for an interval always is.
  bool short_of_target = false;
};
RatioFigure ratio_figure(const RatioSummary &ratio, double target_half_width = 0);
// The mark on a ratio whose interval is still wider than the precision asked for.
constexpr const char *short_of_target_mark = "†";
// A paired ratio to a thousandth, as the band of no difference is a hundredth: "1.024× [1.017,
// 1.045]", or the judge's reason where it is no result.
std::string paired_figure(const RatioSummary &ratio);
// What a figure without an estimate shows instead: the judge's reason, "state-limited" or "too
// few runs".
const char *no_result_text(NoResult reason);

// The tables, each with its header row and empty when it would have no other row. The ratio
// cells of the first three are marked when the interval is wider than target_half_width. The
// table of workloads by builds holds each build's value and its ratio to the reference; a suite
// score names the workloads it spans and, when the modes span different ones, a column of scores
// over the workloads they share is the one to compare modes by.
std::vector<Row> headline_rows(const Analysis &analysis, double target_half_width);
std::vector<Row> mode_cost_rows(const Analysis &analysis, double target_half_width);
std::vector<Row> suite_score_rows(const Analysis &analysis, double target_half_width);
// For probed runs, each ratio's estimate in the fast state, the rounds it is from out of all its
// rounds ("14/31"), and its slow-state value where there are enough slow rounds; empty without
// probes.
std::vector<Row> state_rows(const Analysis &analysis);
// Each timed program's times, memory and, where counted, its processor's counts.
std::vector<Row> timed_program_rows(const Analysis &analysis);
// Each counted program's count and how long it took under cachegrind.
std::vector<Row> counted_program_rows(const Analysis &analysis);
std::vector<Row> change_rows(const std::vector<ProgramChange> &changes, Metric metric);
// With a second build, each selected program's paired ratio (current / against): the pairs its
// estimate is from out of all, the ratio with its 95% interval and the verdict, the programs that
// moved first; then the programs without one, with why.
std::vector<Row> paired_rows(const Analysis &current, const Against &against);
// With a second build's counts, each selected program's count on both sides, the difference
// current - against, its exact ratio current / against and the verdict (any difference is a
// change), the programs that moved first; then the programs missing on a side, with why.
std::vector<Row> counted_pair_rows(const Analysis &current, const Against &against);

}  // namespace zel::report
