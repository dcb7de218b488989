/*
 * Builds the HTML results page as one string: each helper turns part of a Results into markup, and
 * results_html joins the parts in a fixed order of sections. The ratio chart comes from svg_chart,
 * but the strip chart is drawn here. For it, run_strips sizes one SpreadAxis from the whole
 * analysis, places the tick lines with it and then hands it to strip_row_svg for each program
 * shown, so a horizontal distance means the same in every row.
 */
#include <algorithm>
#include <cmath>

#include "html.h"
#include "report.h"
#include "report_format.h"
#include "text.h"

namespace zel {
namespace {

// All in SVG pixels. Program names end left of strip_label, points lie between strip_label and
// strip_right, and the median text starts right of that. strip_top is the centre of the first row,
// not its upper edge.
constexpr double strip_width = 1000, strip_label = 230, strip_right = 780, strip_row = 22,
                 strip_top = 34;

std::string px(double value) {
  return format::fixed(value, 1);
}

// Each run's wall time against its program's median on one logarithmic axis shared by all
// programs, symmetric about the median, so spreads compare at a glance.
class SpreadAxis {
 public:
  // reach_ becomes the largest |ln(time / median)| of any program, but at least ln 1.02, plus 5%.
  // The floor keeps the divisor in x above zero when all runs took the same time.
  explicit SpreadAxis(const Analysis &analysis) {
    for (const ProgramSummary &program : analysis.programs) {
      for (double time : program.values) {
        reach_ = std::max(reach_, std::abs(std::log(time / program.median)));
      }
    }
    reach_ *= 1.05;
  }

  // The median lands at 505, halfway between 230 and 780, with 275 px to each side. A ratio beyond
  // the reach is drawn at the edge instead of running into the texts beside the plot.
  double x(double ratio_to_median) const {
    double middle = (strip_label + strip_right) / 2, half = (strip_right - strip_label) / 2;
    return middle + half * std::clamp(std::log(ratio_to_median) / reach_, -1.0, 1.0);
  }

  // Percentages off the median whose marks lie far enough apart to be read.
  std::vector<double> ticks() const {
    std::vector<double> ticks{1.0};
    double last_x = x(1.0);
    // Only the right side is tested for room, since 1 / above mirrors it on the log axis; the
    // ticks thus come out in pairs, not sorted. At the least reach, about 0.0208, 1% lands at
    // 636.6 and 2% at 766.9, and 5% ends the loop.
    for (double percent : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
      double above = 1 + percent / 100;
      if (std::log(above) > reach_) break;
      if (x(above) - last_x < 56) continue;
      ticks.push_back(above);
      ticks.push_back(1 / above);
      last_x = x(above);
    }
    return ticks;
  }

 private:
  double reach_ = std::log(1.02);
};

// Draws one row centred on y. Rounds 1 to 5 are lifted by 0, 5, -2.5, 2.5 and -5 px, so five
// successive rounds get different heights and, with radius 3, stay inside the 22 px row.
std::string strip_row_svg(const SpreadAxis &axis, const ProgramSummary &program,
                          const std::vector<RunRecord> &runs, double y) {
  std::string svg = "  <text x=\"" + px(strip_label - 10) + "\" y=\"" + px(y + 4) +
                    "\" text-anchor=\"end\">" + text::xml_escaped(program.target.program.name) +
                    "</text>\n";
  std::vector<bool> outlying = stats::outliers(program.values);
  size_t timed = 0;
  for (const RunRecord &record : runs) {
    if (record.program != program.target.program.name) continue;
    if (record.measurement.outcome != Outcome::ok) continue;
    bool warmup = record.round == 0;
    // timed counts the ok runs after round 0 and picks the flag at that position, so
    // program.values must hold these times in the order of runs. The size check keeps the index in
    // range.
    bool outlier = !warmup && timed < outlying.size() && outlying[timed];
    if (!warmup) timed++;
    // Runs of equal time are spread a little up and down so each stays visible.
    double lift = ((record.round * 7) % 5 - 2) * 2.5;
    std::string look = warmup    ? "fill=\"none\" stroke=\"#888888\""
                       : outlier ? "fill=\"#c0392b\""
                                 : "fill=\"#1f5f9f\" fill-opacity=\"0.55\"";
    svg += "  <circle cx=\"" + px(axis.x(record.measurement.wall_s / program.median)) + "\" cy=\"" +
           px(y + lift) + "\" r=\"3\" " + look + "><title>" +
           (warmup ? std::string("warm-up") : "round " + std::to_string(record.round)) + ": " +
           format::duration(record.measurement.wall_s) + "</title></circle>\n";
  }
  svg += "  <text x=\"" + px(strip_right + 12) + "\" y=\"" + px(y + 4) + "\">median " +
         format::duration(program.median) + ", n " + std::to_string(program.n) + ", " +
         std::to_string(program.outliers) + " outlying</text>\n";
  return svg;
}

// Every run of each program that ran without failing, as a strip of points.
std::string run_strips(const Results &results) {
  std::vector<const ProgramSummary *> shown;
  for (const ProgramSummary &program : results.analysis.programs) {
    if (program.n > 0) shown.push_back(&program);
  }
  if (shown.empty()) return "";
  SpreadAxis axis(results.analysis);
  // Two programs give a bottom of 34 + 2 * 22 = 78 and a height of 108; the extra 30 px hold the
  // tick labels.
  double bottom = strip_top + strip_row * shown.size();
  double height = bottom + 30;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(strip_width) +
                    "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(strip_width) + " " +
                    px(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg +=
      "  <text x=\"10\" y=\"16\">Each run's time against its program's median (filled: "
      "timed rounds, red: outlying, hollow: warm-up)</text>\n";
  for (double tick : axis.ticks()) {
    svg += "  <line x1=\"" + px(axis.x(tick)) + "\" y1=\"" + px(strip_top - 12) + "\" x2=\"" +
           px(axis.x(tick)) + "\" y2=\"" + px(bottom) + "\" stroke=\"" +
           (tick == 1.0 ? "#000000" : "#cccccc") + "\"/>\n";
    // A tick left of the median is labelled with its own distance: the partner of the 100% tick is
    // 0.5, so it reads as 50% under the median.
    svg += "  <text x=\"" + px(axis.x(tick)) + "\" y=\"" + px(bottom + 16) +
           "\" text-anchor=\"middle\">" +
           (tick == 1.0 ? std::string("median") : format::percent(tick - 1, 0)) + "</text>\n";
  }
  for (size_t i = 0; i < shown.size(); i++) {
    svg += strip_row_svg(axis, *shown[i], results.runs, strip_top + strip_row * i);
  }
  return svg + "</svg>\n";
}

// A toolchain note's compiler and flags, tab-separated, as one line.
std::string spaced(std::string note) {
  std::replace(note.begin(), note.end(), '\t', ' ');
  return note;
}

std::string environment_table(const Results &results) {
  const Environment &e = results.environment;
  const NoiseReport &n = results.noise;
  std::vector<format::Row> rows{{{"what"}, {"value"}}};
  for (auto [name, value] : std::initializer_list<std::pair<const char *, std::string>>{
           {"date", e.date},
           {"commit", e.git_commit},
           {"CPU", e.cpu_model + ", " + std::to_string(e.cores) + " cores"},
           {"kernel", e.kernel},
           {"translated toolchain", spaced(e.translated_toolchain)},
           {"reference toolchain", spaced(e.reference_toolchain)},
           {"seed", std::to_string(e.seed)},
           {"rounds", std::to_string(results.rounds)},
           {"elapsed", format::duration(results.elapsed_s)},
           {"load average", n.load_average},
           {"governor", n.governor},
           {"turbo", n.turbo},
           {"ASLR", n.aslr}}) {
    rows.push_back({{name}, {value}});
  }
  return html::table(rows) + html::list(n.warnings);
}

std::string failures(const Results &results) {
  std::vector<std::string> lines;
  for (const ProgramSummary &program : results.analysis.programs) {
    if (program.state == ProgramState::ok) continue;
    std::string line = program.target.program.name + ": " + state_name(program);
    // The state alone has to explain the line when the summary carries no failed run to quote.
    if (program.failure) {
      const Measurement &m = program.failure->measurement;
      line +=
          "; stdout \"" + format::excerpt(m.out) + "\", stderr \"" + format::excerpt(m.err) + "\"";
    }
    lines.push_back(line);
  }
  return html::list(lines);
}

std::string comparison(const Results &results) {
  if (!results.comparison) return "";
  const Comparison &compared = *results.comparison;
  std::vector<std::string> gaps;
  for (const UncomparedProgram &program : compared.uncompared) {
    gaps.push_back(program.program + ": " + gap_name(program.gap));
  }
  // The baseline's name goes straight into markup and so is escaped here, while the strings for
  // html::table and html::list are passed on as they are.
  return "<p class=\"note\">against " + text::xml_escaped(compared.baseline) + "</p>\n" +
         html::table(format::change_rows(compared.changes)) +
         (gaps.empty() ? "" : "<h3>Not compared</h3>\n" + html::list(gaps));
}

}  // namespace

std::string results_html(const Results &results) {
  std::vector<std::string> method = format::method_lines(results);
  std::vector<std::string> unreached = format::unreached_lines(results);
  std::string body =
      "<h1>zel benchmark results</h1>\n<p class=\"note\">" +
      text::xml_escaped(results.environment.date + ", commit " + results.environment.git_commit) +
      "</p>\n";
  // svg_chart returns a whole document with an XML declaration, which has no place inside HTML, so
  // it passes through html::inline_svg. run_strips writes a bare svg element and is put in
  // directly.
  body += html::section("Time against the reference",
                        html::table(format::headline_rows(results.analysis)) + html::list(method) +
                            html::inline_svg(svg_chart(results)));
  body += html::section("Precision not reached", html::list(unreached));
  body += html::section("Failed programs", failures(results));
  body += html::section("Mode costs", html::table(format::mode_cost_rows(results.analysis)));
  body += html::section("Suite scores", html::table(format::suite_score_rows(results.analysis)));
  body += html::section("Every run", run_strips(results));
  body += html::section("Programs", html::table(format::program_rows(results.analysis)));
  body += html::section("Compared with the baseline", comparison(results));
  body += html::section("Environment and noise", environment_table(results));
  return html::page("zel benchmark results", body);
}

}  // namespace zel
