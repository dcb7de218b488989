/*
 * Draws the chart of single runs as SVG and produces the HTML results page. run_strips sets one
 * axis from all programs' values, draws the ticks, then has draw_strip place one row of points per
 * program from the raw run records. results_html only renders the finished document, which already
 * holds that chart for timed results.
 */
#include <algorithm>
#include <cmath>

#include "html.h"
#include "report.h"
#include "report_document.h"
#include "report_figures.h"
#include "svg.h"
#include "text.h"
#include "tone.h"

namespace zel {
namespace {

// Names end left of strip_label, points lie between strip_label and strip_right, and each row's
// summary starts right of that. strip_top leaves room for the title and the tops of the tick
// lines.
constexpr double strip_width = 1000, strip_label = 230, strip_right = 780, strip_row = 22,
                 strip_top = 34;

// Each run's value against its program's median on one logarithmic axis shared by all programs,
// symmetric about the median, so spreads compare at a glance.
svg::LogAxis spread_axis(const Analysis &analysis) {
  // The axis reaches at least 2% to either side, so tiny differences are not blown up and equal
  // runs still leave it some width.
  double reach = std::log(1.02);
  for (const ProgramSummary &program : analysis.programs) {
    for (double value : program.values) {
      reach = std::max(reach, std::abs(std::log(value / program.median)));
    }
  }
  // A margin keeps the farthest point off the edge. With a median of 10 ms and a farthest run of
  // 12 ms, reach is ln 1.2 = 0.182, then 0.191, and the axis runs from about 0.826 to 1.211.
  reach *= 1.05;
  return svg::LogAxis({std::exp(-reach), std::exp(reach)}, 1, strip_label, strip_right);
}

// Percentages off the median whose marks lie far enough apart to be read, in pairs about it.
std::vector<double> spread_ticks(const svg::LogAxis &axis) {
  std::vector<double> candidates;
  for (double percent : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
    // The partner is the reciprocal, which lies equally far from the median on a logarithmic axis:
    // 20 gives 1.2 and 0.833, labelled +20% and -17%.
    candidates.insert(candidates.end(), {1 + percent / 100, 1 / (1 + percent / 100)});
  }
  return axis.ticks(candidates, 56, 1.0);
}

void draw_strip(svg::Writer &svg, const svg::LogAxis &axis, Metric metric,
                const ProgramSummary &program, const std::vector<RunRecord> &runs, double y) {
  const report::MetricView &view = report::metric_view(metric);
  svg.text(strip_label - 10, y + 4, program.selected.program.name, "text-anchor=\"end\"");
  std::vector<bool> outlying = stats::outliers(program.values);
  size_t counted = 0;
  for (const RunRecord &record : runs) {
    if (record.program != program.selected.program.name || !stands(record) ||
        record.measurement.outcome != Outcome::ok) {
      continue;
    }
    bool warmup = !enters_statistics(record);
    // outlying has one flag per entry of program.values, so counted moves on only for runs that
    // enter the statistics. This relies on the records coming in the same order as those values.
    bool outlier = !warmup && counted < outlying.size() && outlying[counted];
    if (!warmup) counted++;
    // Runs of equal value are spread a little up and down so each stays visible.
    double lift = ((record.round * 7) % 5 - 2) * 2.5;
    std::string look = warmup    ? "fill=\"none\" stroke=\"#888888\""
                       : outlier ? std::string("fill=\"") + hex_colour(Tone::worse) + "\""
                                 : "fill=\"#1f5f9f\" fill-opacity=\"0.55\"";
    double value = value_under(metric, record.measurement);
    // The lift stays within 5 units of the row's middle, so a point of radius 3 fits the row
    // height of 22.
    svg.circle(axis.at(value / program.median), y + lift, 3, look,
               (warmup ? std::string("warm-up") : "round " + std::to_string(record.round)) + ": " +
                   view.amount(value));
  }
  svg.text(strip_right + 12, y + 4,
           "median " + view.amount(program.median) + ", n " + std::to_string(program.n) + ", " +
               std::to_string(program.outliers) + " outlying");
}

}  // namespace

std::string run_strips(const Results &results) {
  std::vector<const ProgramSummary *> shown;
  for (const ProgramSummary &program : results.analysis.programs) {
    if (program.n > 0) shown.push_back(&program);
  }
  // The empty string makes results_document drop the whole section.
  if (shown.empty()) return "";
  svg::LogAxis axis = spread_axis(results.analysis);
  double bottom = strip_top + strip_row * shown.size();
  svg::Writer svg(strip_width, bottom + 30, 12, false);
  svg.text(10, 16,
           "Each run's time against its program's median (filled: timed rounds, red: outlying, "
           "hollow: warm-up)");
  // The tick lines are drawn before the strips so that the points lie over them.
  for (double tick : spread_ticks(axis)) {
    svg.line(axis.at(tick), strip_top - 12, axis.at(tick), bottom,
             tick == 1.0 ? "#000000" : "#cccccc");
    svg.text(axis.at(tick), bottom + 16,
             tick == 1.0 ? std::string("median") : format::percent(tick - 1, 0),
             "text-anchor=\"middle\"");
  }
  for (size_t i = 0; i < shown.size(); i++) {
    draw_strip(svg, axis, results.analysis.metric, *shown[i], results.runs,
               strip_top + strip_row * i);
  }
  return svg.finish();
}

std::string results_html(const Results &results) {
  return html::document_page(report::results_document(results));
}

}  // namespace zel
