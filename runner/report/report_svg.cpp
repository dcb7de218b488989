/*
 * Draws ratios as an SVG chart, one row each, with a whisker for the interval and a dot for the
 * estimate. The two public functions choose the ratios, title and wording, and ratio_chart draws
 * for both. It sets up the axis first, since the band, the ticks and the rows take their x
 * positions from it. SVG paints in document order, so the band and the tick lines are written
 * before the rows that must lie on top.
 */
#include <algorithm>
#include <cmath>

#include "report.h"
#include "report_document.h"
#include "report_figures.h"
#include "svg.h"
#include "tone.h"

namespace zel {
namespace {

constexpr double width = 760, label_width = 230, plot_right = 730, row_height = 26, top = 50,
                 legend_line_height = 16;

// Every estimate and interval end of the ratios that are results, and 0.98 to 1.02 at least, so
// that 1 is always shown.
svg::LogAxis ratio_axis(const std::vector<const RatioSummary *> &ratios) {
  std::vector<double> values{0.98, 1.02};
  for (const RatioSummary *ratio : ratios) {
    // A ratio without a result is shown in words, so its numbers must not stretch the axis.
    if (!is_result(*ratio)) continue;
    values.insert(values.end(),
                  {ratio->interval.estimate, ratio->interval.low, ratio->interval.high});
  }
  return svg::LogAxis(values, 1.05, label_width, plot_right);
}

// Here y is the middle of the row. Text sits 4 lower because SVG places it by its baseline, which
// brings the letters about level with the dot.
void row(svg::Writer &svg, const svg::LogAxis &axis, const RatioSummary &ratio, double y) {
  const stats::Interval &interval = ratio.interval;
  std::string label = is_suite_score(ratio.kind) ? format::ratio_name(ratio) : ratio.numerator;
  report::RatioFigure figure = report::ratio_figure(ratio);
  std::string colour = hex_colour(figure.tone);
  svg.text(label_width - 10, y + 4, label, "text-anchor=\"end\"");
  // Leaves before the interval is placed on the axis, which was not fitted to this ratio.
  if (figure.display == report::Display::no_result) {
    svg.text(label_width + 10, y + 4, figure.text, "fill=\"" + colour + "\"");
    return;
  }
  svg::whisker(svg, svg::Direction::level, axis.at(interval.low), axis.at(interval.high), y, 6,
               colour, "2");
  svg.circle(axis.at(interval.estimate), y, 4, "fill=\"" + colour + "\"", figure.text);
}

// The workloads each suite score spans, one line per score; shared scores span the same ones.
std::vector<std::string> suite_legend(const std::vector<const RatioSummary *> &ratios) {
  std::vector<std::string> lines;
  bool shared_named = false;
  for (const RatioSummary *ratio : ratios) {
    if (ratio->kind == RatioKind::suite) {
      lines.push_back("suite score, " + ratio->subject + ": " + format::joined(ratio->workloads));
    } else if (ratio->kind == RatioKind::shared_suite && !shared_named) {
      lines.push_back("shared score: " + format::joined(ratio->workloads) +
                      ", the workloads every suite score spans");
      shared_named = true;
    }
  }
  return lines;
}

// The ratios with their intervals as whiskers on a logarithmic axis around the band of no
// difference; none_text stands in the plot when there is no ratio.
std::string ratio_chart(const std::string &title, const std::vector<const RatioSummary *> &ratios,
                        double band, const std::string &none_text) {
  svg::LogAxis axis = ratio_axis(ratios);
  // Counts at least one row, which leaves room for none_text: no ratios give 50 + 26 = 76, three
  // give 50 + 3 * 26 = 128.
  double plot_bottom = top + row_height * std::max<size_t>(ratios.size(), 1);
  std::vector<std::string> legend = suite_legend(ratios);
  double height = plot_bottom + 50 + legend_line_height * legend.size();
  svg::Writer svg(width, height, 12, true);
  svg.text(10, 22, title, "font-size=\"15\"");
  // A band of 0.01 shades 0.99 to 1.01.
  const double band_low = 1 - band, band_high = 1 + band;
  svg.rect(axis.at(band_low), top - 13, axis.at(band_high) - axis.at(band_low),
           plot_bottom - top + 13, "#dddddd");
  const std::vector<double> candidates{0.1, 0.2, 0.5, 0.8, 0.9,  1.1, 1.25,
                                       1.5, 2.0, 3.0, 5.0, 10.0, 20.0};
  // The candidates leave out 1, which is handed over on its own; its line is the black one, picked
  // by an exact comparison.
  std::vector<double> ticks = axis.ticks(candidates, 48, 1.0);
  std::sort(ticks.begin(), ticks.end());
  for (double tick : ticks) {
    svg.line(axis.at(tick), top - 13, axis.at(tick), plot_bottom,
             tick == 1.0 ? "#000000" : "#bbbbbb");
    svg.text(axis.at(tick), plot_bottom + 18, format::fixed(tick, 2) + "×",
             "text-anchor=\"middle\"");
  }
  if (ratios.empty()) {
    svg.text(label_width, top + 4, none_text);
  }
  for (size_t i = 0; i < ratios.size(); i++) row(svg, axis, *ratios[i], top + i * row_height);
  for (size_t i = 0; i < legend.size(); i++) {
    svg.text(10, plot_bottom + 44 + legend_line_height * i, legend[i]);
  }
  return svg.finish();
}

}  // namespace

std::string svg_chart(const Results &results) {
  std::vector<const RatioSummary *> ratios;
  for (const RatioSummary &ratio : results.analysis.ratios) {
    // Mode costs stay out of this chart, while ratios to a reference and suite scores go in. The
    // pointers refer into results, which outlives the drawing.
    if (ratio.kind != RatioKind::mode_cost) ratios.push_back(&ratio);
  }
  return ratio_chart(report::metric_view(results.analysis.metric).ratio_chart_title, ratios,
                     results.analysis.rules.equivalence_band,
                     "no build ran together with its reference");
}

std::string paired_chart(const Results &results) {
  // Without a second side there is nothing to pair, and the empty string stands for no chart.
  if (!results.against) return "";
  return ratio_chart(
      "Paired time ratio, current / against (median, 95% interval; right of 1 is slower)",
      moved_first(results.against->paired), results.analysis.rules.equivalence_band,
      "no program ran on both sides");
}

}  // namespace zel
