#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "history.h"
#include "html.h"
#include "report_document.h"
#include "report_figures.h"
#include "report_lines.h"
#include "svg.h"
#include "text.h"
#include "tone.h"

namespace zel {
namespace {

constexpr double chart_width = 600, chart_height = 230, plot_left = 64, plot_right = 585,
                 plot_top = 40, plot_bottom = 190;
// Points closer than this draw their intervals as a band: whiskers would touch.
constexpr double min_point_spacing = 8;
// How wide a step's arrow is drawn, at the charts' font size.
constexpr double step_arrow_width = 10;
// A line of a chart's own notes: why a machine has no point.
constexpr double note_height = 16;

const char *const machine_colours[] = {"#1f77b4", "#e67e22", "#2ca02c", "#9467bd",
                                       "#8c564b", "#d62728", "#17becf", "#7f7f7f"};

std::string title_of(const RatioSummary &ratio) {
  if (ratio.kind == RatioKind::paired) return ratio.numerator + " (current / against)";
  std::string name = format::ratio_name(ratio);
  if (is_suite_score(ratio.kind)) {
    return name + " (" + format::joined(ratio.workloads) + ")";
  }
  return name;
}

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
  return machine_colours[index % std::size(machine_colours)];
}

// One ratio across the entries: each entry's ratio of the key under the metric, none where the
// entry measured another metric or not this ratio.
using Column = std::vector<const RatioSummary *>;

// Every ratio's column, by ratio_key, which holds the entry's metric.
std::map<std::string, Column> columns_of(const std::vector<HistoryEntry> &entries) {
  std::map<std::string, Column> columns;
  for (size_t i = 0; i < entries.size(); i++) {
    for (const RatioSummary &ratio : entries[i].analysis.ratios) {
      Column &column = columns[ratio_key(entries[i].analysis.metric, ratio)];
      column.resize(entries.size());
      column[i] = &ratio;
    }
  }
  return columns;
}

// Whether the entry's ratio is a point of its chart: one that is a result.
bool charted(const RatioSummary *ratio) {
  return ratio && is_result(*ratio);
}

// A trend chart: the key of its ratio and the ratio in the newest entry that has it.
struct Charted {
  std::string key;
  const RatioSummary *ratio;
};

// A ratio's axis, upright, over every estimate and interval end its chart shows and the values
// given.
svg::LogAxis trend_axis(const Column &column, std::vector<double> values = {}) {
  for (const RatioSummary *ratio : column) {
    if (!charted(ratio)) continue;
    const stats::Interval &i = ratio->interval;
    values.insert(values.end(), {i.estimate, i.low, i.high});
  }
  return svg::LogAxis(values, 1.02, plot_bottom, plot_top);
}

double entry_x(size_t index, size_t count) {
  return plot_left + (plot_right - plot_left) * (index + 0.5) / count;
}

Metric metric_of(const std::vector<HistoryEntry> &entries, const Step &step) {
  return entries[step.to].analysis.metric;
}

// How much the ratio moved.
std::string change_size(const std::vector<HistoryEntry> &entries, const Step &step) {
  return format::percent(step.change.shift - 1,
                         report::metric_view(metric_of(entries, step)).change_decimals);
}

// "2026-12-13 16:28": an entry's time to the minute.
std::string date_label(const HistoryEntry &entry) {
  std::string label = entry.date.substr(0, std::min<size_t>(16, entry.date.size()));
  std::replace(label.begin(), label.end(), 'T', ' ');
  return label;
}

// The entries' dates under the plot, as many as fit side by side, the first and last among them.
void date_labels(svg::Writer &svg, const std::vector<HistoryEntry> &entries) {
  constexpr double font_size = 10;
  const svg::LabelRow row{plot_left, plot_right, 0, chart_width, font_size, font_size};
  std::vector<std::string> labels;
  for (const HistoryEntry &entry : entries) labels.push_back(date_label(entry));
  for (size_t i : svg::thinned_labels(row, labels)) {
    svg.text(svg::label_x(row, i, labels.size(), labels[i]), plot_bottom + 16, labels[i],
             "text-anchor=\"middle\" font-size=\"10\"");
  }
}

// The marks of the axis, the dates under the plot and a dashed line at 1 where the axis shows it.
void axes(svg::Writer &svg, const svg::LogAxis &axis, const std::vector<HistoryEntry> &entries) {
  // Five marks evenly spaced on the axis.
  for (int i = 0; i <= 4; i++) {
    double tick = axis.low() * std::pow(axis.high() / axis.low(), i / 4.0);
    svg.line(plot_left, axis.at(tick), plot_right, axis.at(tick), "#dddddd");
    svg.text(plot_left - 6, axis.at(tick) + 4, format::fixed(tick, 3) + "×", "text-anchor=\"end\"");
  }
  date_labels(svg, entries);
  if (axis.shows(1)) {
    svg.line(plot_left, axis.at(1), plot_right, axis.at(1), "#999999", "stroke-dasharray=\"4 3\"");
  }
}

// The points of a machine's line: its entries where the ratio is a result.
std::vector<size_t> points_of(const std::vector<HistoryEntry> &entries, const Column &column,
                              const std::string &machine) {
  std::vector<size_t> points;
  for (size_t i = 0; i < entries.size(); i++) {
    if (entries[i].machine == machine && charted(column[i])) points.push_back(i);
  }
  return points;
}

// Whether the entries crowd the plot so that whiskers side by side would touch.
bool crowded(const std::vector<HistoryEntry> &entries) {
  return (plot_right - plot_left) / entries.size() < min_point_spacing;
}

// The SVG points "x,y x,y ..." of the entries' values of the column, in the order given.
std::string path(const svg::LogAxis &axis, const std::vector<HistoryEntry> &entries,
                 const Column &column, const std::vector<size_t> &points,
                 double stats::Interval::*value) {
  std::string out;
  for (size_t i : points) {
    out += svg::px(entry_x(i, entries.size())) + "," + svg::px(axis.at(column[i]->interval.*value)) +
           " ";
  }
  return out;
}

// A point's figures, for its tooltip: a paired ratio's to a thousandth, as the report gives it.
std::string point_figure(const RatioSummary &ratio) {
  if (ratio.kind != RatioKind::paired) return report::ratio_figure(ratio).text;
  return report::paired_figure(ratio) + " " + stats::verdict_name(ratio.verdict);
}

// One machine's entries of a ratio: the line through the estimates and, where the entries stand
// apart, each point with its figures and its interval as a whisker; where they crowd, the
// intervals as one band behind a thinner line.
void machine_series(svg::Writer &svg, const svg::LogAxis &axis,
                    const std::vector<HistoryEntry> &entries, const Column &column,
                    const std::string &machine, const char *colour) {
  std::vector<size_t> points = points_of(entries, column, machine);
  if (points.empty()) return;
  const bool band = points.size() > 1 && crowded(entries);
  if (band) {
    std::vector<size_t> back(points.rbegin(), points.rend());
    svg.raw("  <polygon class=\"interval-band\" points=\"" +
            path(axis, entries, column, points, &stats::Interval::high) +
            path(axis, entries, column, back, &stats::Interval::low) + "\" fill=\"" + colour +
            "\" fill-opacity=\"0.25\" stroke=\"none\"/>\n");
  }
  svg.raw("  <polyline class=\"machine-line\" points=\"" +
          path(axis, entries, column, points, &stats::Interval::estimate) +
          "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + (band ? "1" : "1.5") +
          "\"/>\n");
  if (band) return;
  for (size_t i : points) {
    const RatioSummary &ratio = *column[i];
    const stats::Interval &interval = ratio.interval;
    double x = entry_x(i, entries.size());
    svg::whisker(svg, svg::Direction::upright, axis.at(interval.low), axis.at(interval.high), x, 4,
                 colour, "1.5");
    svg.circle(
        x, axis.at(interval.estimate), 3.5, std::string("fill=\"") + colour + "\"",
        entries[i].date + ", " + entries[i].commit.substr(0, 7) + ": " + point_figure(ratio));
  }
}

// "in both entries", "in all 5 entries", "in 2 entries": how many of the machine's entries a
// reason held in, all of them or not.
std::string entries_phrase(int count, bool all) {
  if (all && count == 1) return "in its one entry";
  if (all && count == 2) return "in both entries";
  if (all) return "in all " + std::to_string(count) + " entries";
  return "in " + std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// Why the machine has no point in the chart of the column, by its entries of the chart's metric:
// each reason the judge gave, and the entries that did not measure the ratio, with how many
// entries each held in ("state-limited in both entries", "state-limited in 3 entries, too few
// runs in 1 entry"). Empty when the machine has a point or no entry of the metric.
std::string no_point_reason(const std::vector<HistoryEntry> &entries, const Column &column,
                            Metric metric, const std::string &machine) {
  std::map<std::string, int> counts;  // by the reason's words
  int of_metric = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    if (entries[i].machine != machine || entries[i].analysis.metric != metric) continue;
    if (charted(column[i])) return "";
    of_metric++;
    counts[column[i] ? report::no_result_text(*no_result(*column[i])) : "not measured"]++;
  }
  std::string reason;
  for (const auto &[words, count] : counts) {
    if (!reason.empty()) reason += ", ";
    reason += words + " " + entries_phrase(count, count == of_metric);
  }
  return reason;
}

// A flagged step: an arrow above the later entry and, unless the entries crowd, the size of the
// change (the table of steps gives every size).
void step_mark(svg::Writer &svg, const svg::LogAxis &axis, const std::vector<HistoryEntry> &entries,
               const Step &step, const RatioSummary &ratio) {
  double x = entry_x(step.to, entries.size());
  double y = axis.at(std::isfinite(ratio.interval.high) ? ratio.interval.high
                                                        : ratio.interval.estimate);
  bool slower = step.change.verdict == stats::Verdict::slower;
  std::string text = slower ? "▲" : "▼";
  if (!crowded(entries)) text += " " + change_size(entries, step);
  // Near the right edge the label ends at the point, so it stays inside the chart.
  const char *anchor = x > plot_right - 30 ? "end" : "middle";
  svg.text(x, std::max(y - 6, plot_top - 4), text,
           std::string("class=\"step\" text-anchor=\"") + anchor +
               "\" font-weight=\"bold\" fill=\"" + hex_colour(tone_of(step.change.verdict)) + "\"");
}

// Why machines have no point: each such machine's colour and reason.
using Notes = std::vector<std::pair<const char *, std::string>>;

// Each reason a machine has no point, in the machine's colour, one a line from the top.
void no_point_notes(svg::Writer &svg, const Notes &notes, double top) {
  for (size_t i = 0; i < notes.size(); i++) {
    double y = top + note_height * i;
    svg.line(4, y - 4, 28, y - 4, notes[i].first, "stroke-width=\"3\"");
    svg.text(36, y, notes[i].second, "class=\"no-point\"");
  }
}

// Why each machine with entries of the metric has no point in the chart of the column, if so.
Notes notes_of(const std::vector<HistoryEntry> &entries, const Column &column, Metric metric,
               const std::vector<std::string> &machines) {
  Notes notes;
  for (const std::string &machine : machines) {
    std::string reason = no_point_reason(entries, column, metric, machine);
    if (!reason.empty()) notes.push_back({colour_of(machines, machine), reason});
  }
  return notes;
}

// A chart's SVG, finished, as a block of the page.
std::string chart_block(svg::Writer &svg) {
  return "<div class=\"chart\">" + svg.finish() + "</div>\n";
}

// A chart without any point: its title and why each machine has none, no empty axis.
std::string chart_without_points(const std::string &title, const Notes &notes) {
  svg::Writer svg(chart_width, 28 + note_height * notes.size(), 11, false);
  svg.text(4, 16, title, "font-size=\"13\" font-weight=\"bold\"");
  no_point_notes(svg, notes, 36);
  return chart_block(svg);
}

// A chart with points, its title written, with room for the notes beneath it.
svg::Writer chart_writer(const std::string &title, const Notes &notes) {
  svg::Writer svg(chart_width, chart_height + note_height * notes.size(), 11, false);
  svg.text(4, 16, title, "font-size=\"13\" font-weight=\"bold\"");
  return svg;
}

// A ratio's trend: one line per machine with its steps marked, and beneath, why any machine with
// entries of the metric has no point. Without any point the chart is its title and those reasons.
std::string trend_chart(const std::vector<HistoryEntry> &entries, const Charted &chart,
                        const Column &column, Metric metric,
                        const std::vector<std::string> &machines, const std::vector<Step> &steps) {
  const std::string &key = chart.key;
  const Notes notes = notes_of(entries, column, metric, machines);
  if (std::none_of(column.begin(), column.end(), charted)) {
    return chart_without_points(title_of(*chart.ratio), notes);
  }
  svg::LogAxis axis = trend_axis(column);
  svg::Writer svg = chart_writer(title_of(*chart.ratio), notes);
  axes(svg, axis, entries);
  for (const std::string &machine : machines) {
    machine_series(svg, axis, entries, column, machine, colour_of(machines, machine));
  }
  // Where the entries crowd, a step's arrow is left out when it would touch the one before it.
  double last_x = -INFINITY;
  for (const Step &step : steps) {
    if (step.ratio != key) continue;
    double x = entry_x(step.to, entries.size());
    if (crowded(entries) && x - last_x < step_arrow_width) continue;
    last_x = x;
    step_mark(svg, axis, entries, step, *column[step.to]);
  }
  no_point_notes(svg, notes, chart_height - 4);
  return chart_block(svg);
}

// The ratios the entries name, each once, by metric, in the newest entry's order: the mode
// costs, or the ratios to the reference and the suite scores.
std::map<Metric, std::vector<Charted>> charted_ratios(const std::vector<HistoryEntry> &entries,
                                                      bool mode_costs) {
  std::map<Metric, std::vector<Charted>> ratios;
  std::vector<std::string> keys;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    for (const RatioSummary &ratio : entry->analysis.ratios) {
      std::string key = ratio_key(entry->analysis.metric, ratio);
      if ((ratio.kind == RatioKind::mode_cost) != mode_costs) continue;
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      ratios[entry->analysis.metric].push_back(Charted{key, &ratio});
    }
  }
  return ratios;
}

// Each machine's line colour and name, one machine a row.
std::string legend(const std::vector<std::string> &machines) {
  constexpr double row = 20;
  svg::Writer svg(chart_width, row * machines.size() + 8, 12, false);
  for (size_t i = 0; i < machines.size(); i++) {
    double y = row * i + 14;
    svg.line(4, y - 4, 28, y - 4, colour_of(machines, machines[i]), "stroke-width=\"3\"");
    svg.text(36, y, machines[i]);
  }
  return svg.finish();
}

// "2026-12-13 16:28 7f060db": the entry's time to the minute and its short commit.
std::string short_label(const HistoryEntry &entry) {
  return date_label(entry) + " " + entry.commit.substr(0, 7);
}

std::vector<report::Row> step_rows(const std::vector<HistoryEntry> &entries,
                                   const std::vector<Step> &steps) {
  std::vector<report::Row> rows{{{"ratio"},
                                 {"machine"},
                                 {"from"},
                                 {"to"},
                                 {"before (95% interval)"},
                                 {"after (95% interval)"},
                                 {"change"}}};
  for (const Step &step : steps) {
    const report::MetricView &view = report::metric_view(metric_of(entries, step));
    const RatioSummary *ratio = find_ratio(entries[step.to], step.ratio);
    const HistoryEntry &from = entries[step.from], &to = entries[step.to];
    rows.push_back(
        {{title_of(*ratio) + view.step_note},
         {step.machine},
         {short_label(from)},
         {short_label(to)},
         {view.step_side(step.change.before)},
         {view.step_side(step.change.after)},
         {std::string(change_verdict_name(step.change.verdict)) + " " + change_size(entries, step),
          tone_of(step.change.verdict)}});
  }
  return rows;
}

// The table of steps, and how many comparisons could not tell.
report::Section steps_section(const std::vector<HistoryEntry> &entries,
                              const std::vector<Step> &steps,
                              const std::vector<Step> &comparisons) {
  auto undecided = std::count_if(comparisons.begin(), comparisons.end(), [](const Step &step) {
    return step.change.verdict == stats::Verdict::inconclusive;
  });
  report::Section section{"Flagged steps", {}};
  if (steps.empty()) {
    section.blocks.push_back(report::Lines{{"None."}});
  } else {
    section.blocks.push_back(report::Table{step_rows(entries, steps)});
  }
  if (undecided > 0) {
    bool fast_state = std::any_of(comparisons.begin(), comparisons.end(), [&](const Step &step) {
      return step.change.verdict == stats::Verdict::inconclusive &&
             entries[step.to].analysis.state.probed;
    });
    std::string which = "in " + std::to_string(undecided) + " of " +
                        std::to_string(comparisons.size()) + " comparisons";
    section.blocks.push_back(
        report::Lines{{report::too_few_runs_text(which, JudgeRules{}, fast_state) + "."}});
  }
  return section;
}

std::vector<report::Row> entry_rows(const std::vector<HistoryEntry> &entries) {
  std::vector<report::Row> rows{
      {{"date"}, {"commit"}, {"machine"}, {"metric"}, {"programs"}, {"entry"}}};
  for (const HistoryEntry &entry : entries) {
    rows.push_back({{entry.date},
                    {entry.commit.substr(0, 7)},
                    {entry.machine},
                    {metric_name(entry.analysis.metric)},
                    {std::to_string(entry.analysis.programs.size())},
                    {entry.name}});
  }
  return rows;
}

// The charts of one metric's ratios.
std::vector<report::Block> charts(const std::vector<HistoryEntry> &entries,
                                  const std::map<std::string, Column> &columns,
                                  const std::vector<Charted> &charted, Metric metric,
                                  const std::vector<std::string> &machines,
                                  const std::vector<Step> &steps) {
  std::vector<report::Block> blocks;
  for (const Charted &chart : charted) {
    const Column &column = columns.at(chart.key);
    blocks.push_back(report::Chart{trend_chart(entries, chart, column, metric, machines, steps)});
  }
  return blocks;
}

// The entries that hold paired ratios, each as the paired charts see it: its paired ratios in place
// of its ratios, so that the columns, axes and reasons of the trend charts serve them as they are.
std::vector<HistoryEntry> paired_entries(const std::vector<HistoryEntry> &entries) {
  std::vector<HistoryEntry> paired;
  for (const HistoryEntry &entry : entries) {
    if (entry.paired.empty()) continue;
    HistoryEntry seen{entry.name, entry.date, entry.commit, entry.machine, {}};
    seen.analysis.metric = Metric::time;
    seen.analysis.ratios = entry.paired;
    seen.sides = entry.sides;
    paired.push_back(std::move(seen));
  }
  return paired;
}

// Where a paired chart ranks a program by its latest paired ratio: slower or faster by the judge's
// verdict first, then the other results, then the ratios that are none; the furthest from 1 first
// within each.
std::pair<int, double> move_rank(const RatioSummary &ratio) {
  if (!is_result(ratio)) return {2, 0};
  const bool moved =
      ratio.verdict == stats::Verdict::slower || ratio.verdict == stats::Verdict::faster;
  return {moved ? 0 : 1, -std::abs(std::log(ratio.interval.estimate))};
}

// The band of no difference around 1, behind the plot: a ratio within it is the same.
void equivalence_band(svg::Writer &svg, const svg::LogAxis &axis, double band) {
  const double top = axis.at(1 + band), bottom = axis.at(1 - band);
  svg.rect(plot_left, top, plot_right - plot_left, bottom - top, "#dddddd");
}

// A program's paired ratio over the entries that have one: one line per machine through each
// entry's median with its interval, over the band of no difference, and beneath, why any machine
// has no point. Each point is its own comparison of two builds, so no step is marked.
std::string paired_chart(const std::vector<HistoryEntry> &entries, const Charted &chart,
                         const Column &column, const std::vector<std::string> &machines) {
  const Notes notes = notes_of(entries, column, Metric::time, machines);
  if (std::none_of(column.begin(), column.end(), charted)) {
    return chart_without_points(title_of(*chart.ratio), notes);
  }
  const double band = JudgeRules{}.equivalence_band;
  svg::LogAxis axis = trend_axis(column, {1 - band, 1 + band});
  svg::Writer svg = chart_writer(title_of(*chart.ratio), notes);
  equivalence_band(svg, axis, band);
  axes(svg, axis, entries);
  for (const std::string &machine : machines) {
    machine_series(svg, axis, entries, column, machine, colour_of(machines, machine));
  }
  no_point_notes(svg, notes, chart_height - 4);
  return chart_block(svg);
}

// Which side is which in each entry with paired ratios, as its entry.tsv keeps them.
std::vector<report::Row> side_rows(const std::vector<HistoryEntry> &paired) {
  std::vector<report::Row> rows{{{"date"}, {"commit"}, {"machine"}, {"current"}, {"against"}}};
  for (const HistoryEntry &entry : paired) {
    const std::optional<EntrySides> &sides = entry.sides;
    rows.push_back({{entry.date},
                    {entry.commit.substr(0, 7)},
                    {entry.machine},
                    {sides ? report::side_place(sides->current_folder, sides->current_commit)
                           : "not recorded"},
                    {sides ? report::side_place(sides->against_folder, sides->against_commit)
                           : "not recorded"}});
  }
  return rows;
}

// How to read the paired charts.
std::string paired_reading(size_t paired, size_t entries) {
  return std::to_string(paired) + " of the " + std::to_string(entries) +
         " entries ran a second build beside the current one (--against); only they are on "
         "these charts. Each point is a program's paired ratio in one entry, current / against: "
         "the median of its per-round ratios with its 95% interval (in the fast state where the "
         "runs were probed), as that entry's run reported it. The grey band is ±" +
         format::fixed(JudgeRules{}.equivalence_band * 100, 0) +
         "% around 1, within which a ratio is no difference. The programs whose latest paired "
         "ratio is slower or faster come first, those furthest from 1 first; under each chart a "
         "machine without a point says why, and the table says which folder, and where known "
         "which commit, each side's programs came from.";
}

// The paired ratios' section, where any entry holds them; none otherwise.
std::optional<report::Section> paired_section(const std::vector<HistoryEntry> &entries,
                                              const std::vector<std::string> &machines) {
  const std::vector<HistoryEntry> paired = paired_entries(entries);
  if (paired.empty()) return std::nullopt;
  std::vector<Charted> programs = charted_ratios(paired, false)[Metric::time];
  std::stable_sort(programs.begin(), programs.end(), [](const Charted &a, const Charted &b) {
    return move_rank(*a.ratio) < move_rank(*b.ratio);
  });
  report::Section section{"Paired time ratios, current / against", {}};
  section.blocks.push_back(report::Lines{{paired_reading(paired.size(), entries.size())}});
  section.blocks.push_back(report::Table{side_rows(paired)});
  const std::map<std::string, Column> columns = columns_of(paired);
  for (const Charted &chart : programs) {
    section.blocks.push_back(
        report::Chart{paired_chart(paired, chart, columns.at(chart.key), machines)});
  }
  return section;
}

}  // namespace

namespace {

// The history as a document: how to read it with each machine's colour, the flagged steps, the
// paired ratios where entries hold them, the trend charts of each metric and the entries.
report::Document history_document(const std::vector<HistoryEntry> &entries) {
  std::vector<std::string> machines = machines_of(entries);
  std::vector<Step> comparisons = entry_comparisons(entries);
  std::vector<Step> steps = flagged_steps(entries);
  report::Document document{"zel benchmark history", {}};
  report::Section reading{"Reading the charts", {}};
  reading.blocks.push_back(report::Lines{
      {"Entries: " + std::to_string(entries.size()) +
       ", machines: " + std::to_string(machines.size()) +
       ", oldest first. Each point is a ratio's median with its 95% interval (in the fast state "
       "where the runs were probed), or the exact ratio of an entry's instruction counts; a ratio "
       "without an estimate is no point, and under each chart a machine without a point says "
       "why. Where the points crowd, the intervals are one shaded band around the line of "
       "medians, and the steps are arrows without their size, none touching the one before. ▲ "
       "and ▼ mark a step from the ratio's latest earlier point on "
       "the machine, of the same metric: the two entries' intervals do not overlap and the later "
       "estimate lies more than " +
       format::fixed(JudgeRules{}.equivalence_band * 100, 0) +
       "% from the earlier one, or a ratio of counts moved at all."}});
  reading.blocks.push_back(report::Chart{legend(machines)});
  document.sections.push_back(std::move(reading));
  document.sections.push_back(steps_section(entries, steps, comparisons));
  if (std::optional<report::Section> paired = paired_section(entries, machines)) {
    document.sections.push_back(std::move(*paired));
  }
  std::map<Metric, std::vector<Charted>> references = charted_ratios(entries, false),
                                         mode_costs = charted_ratios(entries, true);
  const std::map<std::string, Column> columns = columns_of(entries);
  for (Metric metric : {Metric::time, Metric::instructions}) {
    const std::string label = report::metric_view(metric).ratio_label;
    std::string title = label;
    title[0] = static_cast<char>(std::toupper(title[0]));
    document.sections.push_back({title + " against the reference, and suite scores",
                                 charts(entries, columns, references[metric], metric, machines, steps)});
    document.sections.push_back({"Mode costs (" + label + " ratios)",
                                 charts(entries, columns, mode_costs[metric], metric, machines, steps)});
  }
  report::Section listed{"Entries", {}};
  listed.blocks.push_back(report::Table{entry_rows(entries)});
  document.sections.push_back(std::move(listed));
  std::erase_if(document.sections,
                [](const report::Section &section) { return section.blocks.empty(); });
  return document;
}

}  // namespace

std::string history_page(const std::vector<HistoryEntry> &entries) {
  return html::document_page(history_document(entries));
}

}  // namespace zel
