/*
 * Builds an HTML page that follows benchmark ratios over a list of history entries, and finds the
 * steps between a machine's successive entries. history_page runs flagged_steps first and hands
 * its steps, with the list of machines, to the charts and the table of steps. The key from
 * ratio_key identifies a ratio across entries: charts and steps both look their values up by it
 * through find_by_key. Steps refer to entries by index and the charts work with pointers into
 * them, so the entries must stay unchanged while a page is built, and they are expected oldest
 * first.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "history.h"
#include "html.h"
#include "report_format.h"
#include "text.h"

namespace zel {
namespace {

constexpr double chart_width = 600, chart_height = 230, plot_left = 64, plot_right = 585,
                 plot_top = 40, plot_bottom = 190;

const char *const machine_colours[] = {"#1f77b4", "#e67e22", "#2ca02c", "#9467bd",
                                       "#8c564b", "#d62728", "#17becf", "#7f7f7f"};

std::string px(double value) {
  return format::fixed(value, 1);
}

std::string title_of(const RatioSummary &ratio) {
  std::string name = format::ratio_name(ratio);
  if (is_suite_score(ratio.kind)) {
    return name + " (" + format::joined(ratio.workloads) + ")";
  }
  return name;
}

// Returns a pointer into the entry, valid only as long as the entry is, or null when it lacks the
// ratio. Should a key occur twice, the first match wins.
const RatioSummary *find_by_key(const HistoryEntry &entry, const std::string &key) {
  for (const RatioSummary &ratio : entry.analysis.ratios) {
    if (ratio_key(ratio) == key) return &ratio;
  }
  return nullptr;
}

// Keeps the order of first appearance, with each machine once. That order decides the colours, so
// the legend and the charts must be given the same list.
std::vector<std::string> machines_of(const std::vector<HistoryEntry> &entries) {
  std::vector<std::string> machines;
  for (const HistoryEntry &entry : entries) {
    if (std::find(machines.begin(), machines.end(), entry.machine) == machines.end()) {
      machines.push_back(entry.machine);
    }
  }
  return machines;
}

const char *colour_of(const std::vector<std::string> &machines, const std::string &machine) {
  size_t index = std::find(machines.begin(), machines.end(), machine) - machines.begin();
  // The modulo keeps the index in range: with eight colours the ninth machine, index 8, wraps to
  // the first colour again.
  return machine_colours[index % std::size(machine_colours)];
}

// A logarithmic ratio axis over every estimate and interval end a chart shows.
class TrendAxis {
 public:
  // Only finite, positive values widen the range, because y works with logarithms. Interval ends
  // count only at a confidence above zero, the same condition under which machine_series draws
  // whiskers.
  TrendAxis(const std::vector<HistoryEntry> &entries, const std::string &key) {
    for (const HistoryEntry &entry : entries) {
      const RatioSummary *ratio = find_by_key(entry, key);
      if (!ratio) continue;
      const stats::Interval &i = ratio->interval;
      for (double value : {i.estimate, i.low, i.high}) {
        if (!std::isfinite(value) || value <= 0) continue;
        if (value == i.estimate || i.confidence > 0) {
          low_ = std::min(low_, value);
          high_ = std::max(high_, value);
        }
      }
    }
    if (!(low_ < high_)) low_ = high_ = 1;
    // The 2% margin keeps the extreme points off the plot's edges. It also makes high_ / low_ at
    // least about 1.04, so the logarithm that y divides by is never zero.
    low_ /= 1.02;
    high_ *= 1.02;
  }

  // Maps low_ to plot_bottom and high_ to plot_top, since SVG's y grows downwards; equal factors
  // get equal distances. On an axis from 0.5 to 2, a ratio of 1 lands halfway, at 190 - 150 * 0.5
  // = 115. Values outside the range are placed at the nearest edge.
  double y(double ratio) const {
    double clamped = std::clamp(ratio, low_, high_);
    return plot_bottom -
           (plot_bottom - plot_top) * std::log(clamped / low_) / std::log(high_ / low_);
  }

  bool shows(double ratio) const { return ratio >= low_ && ratio <= high_; }

  // Five marks evenly spaced on the axis.
  std::vector<double> ticks() const {
    std::vector<double> ticks;
    for (int i = 0; i <= 4; i++) ticks.push_back(low_ * std::pow(high_ / low_, i / 4.0));
    return ticks;
  }

 private:
  double low_ = INFINITY, high_ = -INFINITY;
};

// Gives each entry an equal slot and returns its middle, by position in the list and not by date.
// With two entries the slots are 260.5 wide, so the points stand at 194.25 and 454.75. The count
// must not be zero.
double entry_x(size_t index, size_t count) {
  return plot_left + (plot_right - plot_left) * (index + 0.5) / count;
}

std::string axes(const TrendAxis &axis, const std::vector<HistoryEntry> &entries) {
  std::string svg;
  for (double tick : axis.ticks()) {
    svg += "  <line x1=\"" + px(plot_left) + "\" y1=\"" + px(axis.y(tick)) + "\" x2=\"" +
           px(plot_right) + "\" y2=\"" + px(axis.y(tick)) + "\" stroke=\"#dddddd\"/>\n";
    svg += "  <text x=\"" + px(plot_left - 6) + "\" y=\"" + px(axis.y(tick) + 4) +
           "\" text-anchor=\"end\">" + format::fixed(tick, 3) + "×</text>\n";
  }
  // At most six entries are labelled, evenly spread.
  size_t count = entries.size(), every = std::max<size_t>(1, (count + 5) / 6);
  for (size_t i = 0; i < count; i += every) {
    const HistoryEntry &entry = entries[i];
    std::string label = entry.date.substr(0, std::min<size_t>(16, entry.date.size()));
    std::replace(label.begin(), label.end(), 'T', ' ');
    svg += "  <text x=\"" + px(entry_x(i, count)) + "\" y=\"" + px(plot_bottom + 16) +
           "\" text-anchor=\"middle\" font-size=\"10\">" + text::xml_escaped(label) + "</text>\n";
  }
  return svg;
}

// One machine's entries of a ratio: the line, the whiskers and the points with their figures.
std::string machine_series(const TrendAxis &axis, const std::vector<HistoryEntry> &entries,
                           const std::string &key, const std::string &machine, const char *colour) {
  std::string points, marks;
  for (size_t i = 0; i < entries.size(); i++) {
    // The index runs over the entries of all machines, so their points share one order along the x
    // axis, and a machine's line bridges the slots where it has no value.
    const RatioSummary *ratio =
        entries[i].machine == machine ? find_by_key(entries[i], key) : nullptr;
    if (!ratio || !std::isfinite(ratio->interval.estimate)) continue;
    const stats::Interval &interval = ratio->interval;
    double x = entry_x(i, entries.size()), y = axis.y(interval.estimate);
    points += px(x) + "," + px(y) + " ";
    if (interval.confidence > 0) {
      marks += "  <line x1=\"" + px(x) + "\" y1=\"" + px(axis.y(interval.low)) + "\" x2=\"" +
               px(x) + "\" y2=\"" + px(axis.y(interval.high)) + "\" stroke=\"" + colour +
               "\" stroke-width=\"1.5\"/>\n";
      for (double end : {interval.low, interval.high}) {
        marks += "  <line x1=\"" + px(x - 4) + "\" y1=\"" + px(axis.y(end)) + "\" x2=\"" +
                 px(x + 4) + "\" y2=\"" + px(axis.y(end)) + "\" stroke=\"" + colour + "\"/>\n";
      }
    }
    marks += "  <circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"3.5\" fill=\"" + colour +
             "\"><title>" +
             text::xml_escaped(entries[i].date + ", " + entries[i].commit.substr(0, 7) + ": " +
                               format::ratio(*ratio)) +
             "</title></circle>\n";
  }
  // SVG paints in document order, so the line goes first and the whiskers and points lie on top of
  // it.
  return "  <polyline class=\"machine-line\" points=\"" + points + "\" fill=\"none\" stroke=\"" +
         colour + "\" stroke-width=\"1.5\"/>\n" + marks;
}

// A flagged step: an arrow above the later entry and the size of the change.
std::string step_mark(const TrendAxis &axis, const std::vector<HistoryEntry> &entries,
                      const Step &step) {
  // Not null: flagged_steps took the key from a ratio of this very entry, so the lookup succeeds
  // as long as the same entries are passed.
  const RatioSummary *ratio = find_by_key(entries[step.to], step.ratio);
  double x = entry_x(step.to, entries.size());
  // The mark goes above the upper interval end when that is finite, else above the estimate.
  double y =
      axis.y(std::isfinite(ratio->interval.high) ? ratio->interval.high : ratio->interval.estimate);
  bool slower = step.shift.verdict == stats::Verdict::slower;
  std::string text =
      std::string(slower ? "▲ " : "▼ ") + format::percent(step.shift.shift.estimate - 1);
  // Near the right edge the label ends at the point, so it stays inside the chart.
  const char *anchor = x > plot_right - 30 ? "end" : "middle";
  return "  <text class=\"step\" x=\"" + px(x) + "\" y=\"" + px(std::max(y - 6, plot_top - 4)) +
         "\" text-anchor=\"" + anchor + "\" font-weight=\"bold\" fill=\"" +
         (slower ? "#b03a2e" : "#1e8449") + "\">" + text::xml_escaped(text) + "</text>\n";
}

// The ratio passed in serves only for its key and title; the plotted values come from each entry
// by that key. Layers are appended back to front: grid, line at 1, machine series, then step
// marks.
std::string trend_chart(const std::vector<HistoryEntry> &entries, const RatioSummary &ratio,
                        const std::vector<std::string> &machines, const std::vector<Step> &steps) {
  std::string key = ratio_key(ratio);
  TrendAxis axis(entries, key);
  std::string svg = "<div class=\"chart\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    px(chart_width) + "\" height=\"" + px(chart_height) + "\" viewBox=\"0 0 " +
                    px(chart_width) + " " + px(chart_height) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n"
                    "  <text x=\"4\" y=\"16\" font-size=\"13\" font-weight=\"bold\">" +
                    text::xml_escaped(title_of(ratio)) + "</text>\n";
  svg += axes(axis, entries);
  // Without this check y would clamp 1 to the nearest edge and the dashed line would stand at a
  // wrong value.
  if (axis.shows(1)) {
    svg += "  <line x1=\"" + px(plot_left) + "\" y1=\"" + px(axis.y(1)) + "\" x2=\"" +
           px(plot_right) + "\" y2=\"" + px(axis.y(1)) + "\" stroke=\"#999999\" " +
           "stroke-dasharray=\"4 3\"/>\n";
  }
  for (const std::string &machine : machines) {
    svg += machine_series(axis, entries, key, machine, colour_of(machines, machine));
  }
  for (const Step &step : steps) {
    if (step.ratio == key) svg += step_mark(axis, entries, step);
  }
  return svg + "</svg></div>\n";
}

// The ratios the entries name, each once, in the newest entry's order: the mode costs, or the
// ratios to the reference and the suite scores.
std::vector<const RatioSummary *> charted_ratios(const std::vector<HistoryEntry> &entries,
                                                 bool mode_costs) {
  std::vector<const RatioSummary *> ratios;
  std::vector<std::string> keys;
  // Walking backwards lets the newest entry set the order and supply the ratio used for the title.
  // Ratios found only in older entries follow, so they keep their charts. The pointers lead into
  // entries, which must outlive the result.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    for (const RatioSummary &ratio : entry->analysis.ratios) {
      std::string key = ratio_key(ratio);
      if ((ratio.kind == RatioKind::mode_cost) != mode_costs) continue;
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      ratios.push_back(&ratio);
    }
  }
  return ratios;
}

std::string legend(const std::vector<std::string> &machines) {
  std::string out = "<p>";
  for (const std::string &machine : machines) {
    out += "<span style=\"color: " + std::string(colour_of(machines, machine)) +
           "; font-weight: 600; margin-right: 20px\">━ " + text::xml_escaped(machine) + "</span> ";
  }
  return out + "</p>\n";
}

// "2026-12-13 16:28 7f060db": the entry's time to the minute and its short commit.
std::string short_label(const HistoryEntry &entry) {
  std::string label = entry.date.substr(0, 16);
  std::replace(label.begin(), label.end(), 'T', ' ');
  return label + " " + entry.commit.substr(0, 7);
}

std::vector<format::Row> step_rows(const std::vector<HistoryEntry> &entries,
                                   const std::vector<Step> &steps) {
  std::vector<format::Row> rows{{{"ratio"},
                                 {"machine"},
                                 {"from"},
                                 {"to"},
                                 {"U test p"},
                                 {"shift (Hodges-Lehmann)"},
                                 {"change"}}};
  for (const Step &step : steps) {
    const RatioSummary *ratio = find_by_key(entries[step.to], step.ratio);
    const HistoryEntry &from = entries[step.from], &to = entries[step.to];
    rows.push_back({{title_of(*ratio)},
                    {step.machine},
                    {short_label(from)},
                    {short_label(to)},
                    {format::fixed(step.shift.u_test.p, 4)},
                    {format::ratio_value(step.shift.shift)},
                    {std::string(change_verdict_name(step.shift.verdict)) + " " +
                     format::percent(step.shift.shift.estimate - 1)}});
  }
  return rows;
}

std::vector<format::Row> entry_rows(const std::vector<HistoryEntry> &entries) {
  std::vector<format::Row> rows{{{"date"}, {"commit"}, {"machine"}, {"programs"}, {"entry"}}};
  for (const HistoryEntry &entry : entries) {
    rows.push_back({{entry.date},
                    {entry.commit.substr(0, 7)},
                    {entry.machine},
                    {std::to_string(entry.analysis.programs.size())},
                    {entry.name}});
  }
  return rows;
}

std::string charts(const std::vector<HistoryEntry> &entries, bool mode_costs,
                   const std::vector<std::string> &machines, const std::vector<Step> &steps) {
  std::string out;
  for (const RatioSummary *ratio : charted_ratios(entries, mode_costs)) {
    out += trend_chart(entries, *ratio, machines, steps);
  }
  return out.empty() ? "" : "<div class=\"charts\">\n" + out + "</div>\n";
}

}  // namespace

// Tabs separate the parts, so that "ab" with "c" and "a" with "bc" give different keys. A suite
// score also carries its workloads: a score over a changed set starts a new series and is not
// compared with the old one.
std::string ratio_key(const RatioSummary &ratio) {
  std::string key = ratio_kind_name(ratio) + "\t" + ratio.subject + "\t" + ratio.numerator;
  if (is_suite_score(ratio.kind)) {
    key += '\t';
    key += format::joined(ratio.workloads);
  }
  return key;
}

// Compares each entry with the same machine's previous one, however many entries of other machines
// lie between. For machines A, B, A, entry 2 is tested against entry 0, and entry 1 against
// nothing. Steps come out ordered by their later entry, and from is always less than to.
std::vector<Step> flagged_steps(const std::vector<HistoryEntry> &entries) {
  std::vector<Step> steps;
  std::map<std::string, size_t> latest;  // each machine's latest entry so far
  for (size_t to = 0; to < entries.size(); to++) {
    auto previous = latest.find(entries[to].machine);
    if (previous != latest.end()) {
      size_t from = previous->second;
      for (const RatioSummary &ratio : entries[to].analysis.ratios) {
        const RatioSummary *before = find_by_key(entries[from], ratio_key(ratio));
        // The search goes no further back: a ratio missing from the previous entry yields no step,
        // even if an older entry has it.
        if (!before) continue;
        Shift shift = test_shift(before->values, ratio.values, entries[to].analysis.metric);
        if (shift.verdict != stats::Verdict::same) {
          steps.push_back(Step{entries[to].machine, ratio_key(ratio), from, to, shift});
        }
      }
    }
    // Moved on only after the entry has been compared; set before the lookup, it would make the
    // entry its own predecessor.
    latest[entries[to].machine] = to;
  }
  return steps;
}

std::string history_page(const std::vector<HistoryEntry> &entries) {
  std::vector<std::string> machines = machines_of(entries);
  std::vector<Step> steps = flagged_steps(entries);
  // The note prints its thresholds from the constants, so a change to their values shows here
  // without editing the text.
  std::string body =
      "<h1>zel benchmark history</h1>\n<p class=\"note\">Entries: " +
      std::to_string(entries.size()) + ", machines: " + std::to_string(machines.size()) +
      ", oldest first. Each point is a ratio's median with its 95% interval; ▲ "
      "and ▼ mark a step from the machine's previous entry that the U test finds "
      "significant (p &lt; " +
      format::fixed(significance_level, 2) + ") with a shift beyond " +
      format::fixed(stats::equivalence_band * 100, 0) + "%.</p>\n" + legend(machines);
  body += html::section("Flagged steps",
                        steps.empty() ? "<p>None.</p>\n" : html::table(step_rows(entries, steps)));
  body += html::section("Time against the reference, and suite scores",
                        charts(entries, false, machines, steps));
  body += html::section("Mode costs", charts(entries, true, machines, steps));
  body += html::section("Entries", html::table(entry_rows(entries)));
  return html::page("zel benchmark history", body);
}

}  // namespace zel
