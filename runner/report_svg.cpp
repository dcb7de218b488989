/*
 * Draws the ratios to the reference as a standalone SVG document, one row per ratio with a dot for
 * the estimate and a bar for its interval. svg_chart first collects the ratios other than mode
 * costs, because their number sets the height and their values set the range of the one Axis that
 * places everything horizontally. It then appends elements from back to front, as SVG paints later
 * elements over earlier ones: background, equivalence band, tick lines, rows and last the legend
 * of suite scores.
 */
#include <algorithm>
#include <cmath>

#include "report.h"
#include "report_format.h"
#include "text.h"

namespace zel {
namespace {

// All in SVG pixels. The plot runs from label_width to plot_right, and top is the centre of the
// first row, which is why the band and tick lines start 13 px, half a row, above it.
constexpr double width = 760, label_width = 230, plot_right = 730, row_height = 26, top = 50,
                 legend_line_height = 16;

std::string px(double value) {
  return format::fixed(value, 1);
}

const char *verdict_colour(stats::Verdict verdict) {
  switch (verdict) {
    case stats::Verdict::slower:
      return "#c0392b";
    case stats::Verdict::faster:
      return "#1e8449";
    case stats::Verdict::same:
      return "#555555";
    case stats::Verdict::inconclusive:
      return "#b9770e";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new verdict is left out of the switch.
  return "#555555";
}

// A logarithmic axis, so 2× slower and 2× faster lie equally far from 1.
class Axis {
 public:
  // The range starts at 0.98 to 1.02 and only widens, so 1 is inside it and the logarithm x
  // divides by stays above zero. Infinite, NaN, zero and negative values are skipped, as they
  // would ruin a logarithmic range.
  explicit Axis(const std::vector<const RatioSummary *> &ratios) {
    for (const RatioSummary *ratio : ratios) {
      for (double value : {ratio->interval.estimate, ratio->interval.low, ratio->interval.high}) {
        if (std::isfinite(value) && value > 0) {
          low_ = std::min(low_, value);
          high_ = std::max(high_, value);
        }
      }
    }
    low_ /= 1.05;
    high_ *= 1.05;
  }

  // Clamping puts an unbounded interval end at the edge of the plot. With no ratios the axis runs
  // from about 0.933 to 1.071, and 1 lands at 480.7.
  double x(double ratio) const {
    double clamped = std::clamp(ratio, low_, high_);
    return label_width +
           (plot_right - label_width) * std::log(clamped / low_) / std::log(high_ / low_);
  }

  // Ticks whose labels do not overlap. 1× is always among them, since every verdict is read
  // against it.
  std::vector<double> ticks() const {
    constexpr double min_gap_px = 48;
    auto apart = [&](double a, double b) { return std::abs(x(a) - x(b)) >= min_gap_px; };
    bool one_shown = 1.0 >= low_ && 1.0 <= high_;
    std::vector<double> ticks;
    // A tick must be clear of 1 as well as of the last one kept, so 1 can be added without a test
    // when its turn comes. For ratios from 0.5 to 2, 0.9 and 1.1 lie only about 35 and 32 px from
    // 1 and are dropped, leaving 0.5, 0.8, 1, 1.25, 1.5 and 2.
    for (double tick : {0.1, 0.2, 0.5, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 2.0, 3.0, 5.0, 10.0, 20.0}) {
      if (tick < low_ || tick > high_) continue;
      bool clear = tick == 1.0 || ((!one_shown || apart(tick, 1.0)) &&
                                   (ticks.empty() || apart(tick, ticks.back())));
      if (clear) ticks.push_back(tick);
    }
    return ticks;
  }

 private:
  double low_ = 0.98;
  double high_ = 1.02;
};

std::string row(const Axis &axis, const RatioSummary &ratio, double y) {
  const stats::Interval &interval = ratio.interval;
  std::string label = is_suite_score(ratio.kind) ? format::ratio_name(ratio) : ratio.numerator;
  std::string colour = verdict_colour(ratio.verdict);
  std::string text = "  <text x=\"" + px(label_width - 10) + "\" y=\"" + px(y + 4) +
                     "\" text-anchor=\"end\">" + text::xml_escaped(label) + "</text>\n";
  // Without a confidence there is no interval to show, and the row is the dot alone.
  if (interval.confidence > 0) {
    double left = axis.x(interval.low), right = axis.x(interval.high);
    text += "  <line x1=\"" + px(left) + "\" y1=\"" + px(y) + "\" x2=\"" + px(right) + "\" y2=\"" +
            px(y) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
    for (double end : {left, right}) {
      text += "  <line x1=\"" + px(end) + "\" y1=\"" + px(y - 6) + "\" x2=\"" + px(end) +
              "\" y2=\"" + px(y + 6) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
    }
  }
  text += "  <circle cx=\"" + px(axis.x(interval.estimate)) + "\" cy=\"" + px(y) +
          "\" r=\"4\" fill=\"" + colour + "\"><title>" + text::xml_escaped(format::ratio(ratio)) +
          "</title></circle>\n";
  return text;
}

// The workloads each suite score spans, one line per score; shared scores span the same ones.
std::string chart_title(Metric metric) {
  if (metric == Metric::time) {
    return "Time ratio to the workload's reference (median, 95% interval; right of 1 is slower)";
  }
  return "Instruction count ratio to the workload's reference (exact; right of 1 is more)";
}

// Lines follow the order of the ratios. Only the first shared score adds its line, since the
// others would repeat the same workloads.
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

}  // namespace

std::string svg_chart(const Results &results) {
  std::vector<const RatioSummary *> ratios;
  for (const RatioSummary &ratio : results.analysis.ratios) {
    if (ratio.kind != RatioKind::mode_cost) ratios.push_back(&ratio);
  }
  Axis axis(ratios);
  // An empty chart still keeps one row for its message. Three ratios and two legend lines give a
  // plot_bottom of 50 + 3 * 26 = 128 and a height of 128 + 50 + 2 * 16 = 210.
  double plot_bottom = top + row_height * std::max<size_t>(ratios.size(), 1);
  std::vector<std::string> legend = suite_legend(ratios);
  double height = plot_bottom + 50 + legend_line_height * legend.size();
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      px(width) + "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
      "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      "  <text x=\"10\" y=\"22\" font-size=\"15\">" +
      chart_title(results.analysis.metric) + "</text>\n";
  const double band_low = 1 - stats::equivalence_band, band_high = 1 + stats::equivalence_band;
  // Both edges go through axis.x, so a band wider than the axis is cut to the plot instead of
  // covering the labels.
  svg += "  <rect x=\"" + px(axis.x(band_low)) + "\" y=\"" + px(top - 13) + "\" width=\"" +
         px(axis.x(band_high) - axis.x(band_low)) + "\" height=\"" + px(plot_bottom - top + 13) +
         "\" fill=\"#dddddd\"/>\n";
  for (double tick : axis.ticks()) {
    svg += "  <line x1=\"" + px(axis.x(tick)) + "\" y1=\"" + px(top - 13) + "\" x2=\"" +
           px(axis.x(tick)) + "\" y2=\"" + px(plot_bottom) + "\" stroke=\"" +
           (tick == 1.0 ? "#000000" : "#bbbbbb") + "\"/>\n";
    svg += "  <text x=\"" + px(axis.x(tick)) + "\" y=\"" + px(plot_bottom + 18) +
           "\" text-anchor=\"middle\">" + format::fixed(tick, 2) + "×</text>\n";
  }
  if (ratios.empty()) {
    svg += "  <text x=\"" + px(label_width) + "\" y=\"" + px(top + 4) +
           "\">no build ran together with its reference</text>\n";
  }
  for (size_t i = 0; i < ratios.size(); i++) svg += row(axis, *ratios[i], top + i * row_height);
  for (size_t i = 0; i < legend.size(); i++) {
    svg += "  <text x=\"10\" y=\"" + px(plot_bottom + 44 + legend_line_height * i) + "\">" +
           text::xml_escaped(legend[i]) + "</text>\n";
  }
  return svg + "</svg>\n";
}

}  // namespace zel
