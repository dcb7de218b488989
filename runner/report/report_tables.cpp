/*
 * Builds the report's tables as rows of cells, from an analysis or from a comparison of two sides.
 * The first row holds the headings and later rows fill their cells by position, so a column added
 * to one must be added to the other at the same place. Cells carry finished text and, where a
 * result is judged, a tone; escaping and layout are left to the renderers. Most builders return no
 * rows at all when only the headings would remain. Ratios pass through ratio_figure or
 * paired_figure, which settle how a missing result reads.
 */
#include <cmath>

#include "report_document.h"
#include "report_figures.h"
#include "report_lines.h"

namespace zel::report {
namespace {

using format::find_program;
using format::find_ratio;

// The ratio's figure, marked when its interval is wider than the target.
std::string ratio_text(const RatioFigure &figure) {
  // Only the text gains the mark; the figure's tone is passed on separately by the callers.
  return figure.short_of_target ? figure.text + " " + short_of_target_mark : figure.text;
}

Cell ratio_cell(const RatioSummary *ratio, double target_half_width) {
  // A null pointer is an expected input: lookups that find no ratio are handed straight in, and
  // the dash keeps the row's columns in place.
  if (!ratio) return Cell{"-"};
  RatioFigure figure = ratio_figure(*ratio, target_half_width);
  return Cell{ratio_text(figure), figure.tone};
}

// A ratio as a row of the state table names it: the build for a ratio to its reference, the
// cost and workload for a mode cost, the score and mode for a suite score.
std::string short_ratio_name(const RatioSummary &ratio) {
  if (ratio.kind == RatioKind::reference) return ratio.numerator;
  if (ratio.kind == RatioKind::mode_cost) return ratio.cost + ", " + ratio.subject;
  return format::ratio_name(ratio);
}

// A program's value under the metric and, when its reference ran, its ratio.
Cell headline_cell(const Analysis &analysis, const ProgramSummary &program,
                   double target_half_width) {
  // The state is tested first, so a program that failed shows its outcome even if some of its runs
  // were measured. Only then does a count of zero runs become a dash, before the median is read.
  if (program.state != ProgramState::ok) return Cell{outcome_name(program), Tone::worse};
  if (program.n == 0) return Cell{"-"};
  std::string value = metric_view(analysis.metric).amount(program.median);
  const Program &p = program.selected.program;
  const RatioSummary *ratio = find_ratio(analysis, RatioKind::reference, p.workload, p.name);
  // Without a ratio to a reference the value stands alone, with no tone.
  if (!ratio) return Cell{value};
  RatioFigure figure = ratio_figure(*ratio, target_half_width);
  return Cell{value + "  " + ratio_text(figure), figure.tone};
}

}  // namespace

std::vector<Row> timed_program_rows(const Analysis &analysis) {
  using format::duration;
  std::vector<Row> rows{Row{{"program"},
                            {"n"},
                            {"min"},
                            {"median"},
                            {"mean"},
                            {"stddev"},
                            {"MAD"},
                            {"outliers"},
                            {"peak memory"},
                            {"user"},
                            {"system"},
                            {"CPU/wall"}}};
  for (const ProgramSummary &p : analysis.programs) {
    // With no measured runs there are no statistics to show, so the program gets no row here.
    if (p.n == 0) continue;
    rows.push_back(Row{{p.selected.program.name},
                       {std::to_string(p.n)},
                       {duration(p.min)},
                       {duration(p.median)},
                       {duration(p.mean)},
                       {duration(p.stddev)},
                       {duration(p.mad)},
                       {std::to_string(p.outliers)},
                       {p.peak_kib ? format::memory(*p.peak_kib) : "-"},
                       {duration(p.user_s)},
                       {duration(p.system_s)},
                       {format::fixed(p.cpu_ratio, 2)}});
    // Both counters are needed, since the last cell divides one by the other: 3,000,000
    // instructions over 2,000,000 cycles shows as 1.50. The three cells take a row from 12 to 15,
    // and the matching headings are added after the loop.
    if (p.cycles && p.retired_instructions) {
      rows.back().insert(rows.back().end(),
                         {{format::count(*p.cycles)},
                          {format::count(*p.retired_instructions)},
                          {format::fixed(*p.retired_instructions / *p.cycles, 2)}});
    }
  }
  // The processor's counters, where the machine has them: cycles, instructions and their ratio.
  if (rows.size() > 1 && rows[1].size() > rows[0].size()) {
    rows[0].insert(rows[0].end(), {{"cycles"}, {"instructions"}, {"IPC"}});
  }
  // A heading row alone counts as no table. The Markdown renderer writes nothing for an empty
  // vector, so no bare header appears there.
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

// For counted runs the median holds the instruction count, hence format::count rather than a
// duration. The time column adds user and system time.
std::vector<Row> counted_program_rows(const Analysis &analysis) {
  std::vector<Row> rows{
      Row{{"program"}, {"instructions"}, {"CPU time under cachegrind"}}};
  for (const ProgramSummary &p : analysis.programs) {
    if (p.n == 0) continue;
    rows.push_back(Row{{p.selected.program.name},
                       {format::count(p.median)},
                       {format::duration(p.user_s + p.system_s)}});
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::vector<Row> headline_rows(const Analysis &analysis, double target_half_width) {
  Row header{Cell{"workload"}};
  for (const std::string &mode : analysis.modes) header.push_back(Cell{mode});
  std::vector<Row> rows{header};
  for (const std::string &workload : analysis.workloads) {
    Row row{Cell{workload}};
    for (const std::string &mode : analysis.modes) {
      // Not every workload need exist in every mode. A gap gets a dash, so that later cells stay
      // under their own mode.
      const ProgramSummary *program = find_program(analysis, workload, mode);
      row.push_back(program ? headline_cell(analysis, *program, target_half_width) : Cell{"-"});
    }
    rows.push_back(row);
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::vector<Row> mode_cost_rows(const Analysis &analysis, double target_half_width) {
  std::vector<Row> rows{Row{Cell{"workload"}}};
  for (const ModeCost &cost : analysis.mode_costs) rows[0].push_back(Cell{cost_title(cost)});
  for (const std::string &workload : analysis.workloads) {
    Row row{Cell{workload}};
    bool any = false;
    for (const ModeCost &cost : analysis.mode_costs) {
      // A mode cost's ratio is looked up by the name of its numerator program, so that program has
      // to be found first. If the workload has none in that mode, the ratio is null and the cell a
      // dash.
      const ProgramSummary *numerator = find_program(analysis, workload, cost.numerator);
      const RatioSummary *ratio = numerator
                                      ? find_ratio(analysis, RatioKind::mode_cost, workload,
                                                   numerator->selected.program.name, cost.name)
                                      : nullptr;
      // Remembers whether at least one cost was found. A workload with none is dropped, while one
      // with some keeps dashes for the rest.
      any = any || ratio;
      row.push_back(ratio_cell(ratio, target_half_width));
    }
    if (any) rows.push_back(row);
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::vector<Row> suite_score_rows(const Analysis &analysis, double target_half_width) {
  std::vector<Row> rows{Row{Cell{"mode"}, Cell{"workloads"}, Cell{"suite score"}}};
  for (const RatioSummary &ratio : analysis.ratios) {
    if (ratio.kind != RatioKind::suite) continue;
    rows.push_back(Row{Cell{ratio.subject}, Cell{format::joined(ratio.workloads)},
                       ratio_cell(&ratio, target_half_width)});
    // Suite ratios belong to a mode rather than a program, so the mode's name is passed in both
    // places of the lookup.
    const RatioSummary *shared =
        find_ratio(analysis, RatioKind::shared_suite, ratio.subject, ratio.subject);
    if (shared) {
      // The fourth column exists only once a shared score turns up. The size test adds its heading
      // a single time, naming the workloads of the first shared score found.
      if (rows[0].size() == 3) rows[0].push_back(Cell{"over " + format::joined(shared->workloads)});
      rows.back().push_back(ratio_cell(shared, target_half_width));
    }
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::vector<Row> state_rows(const Analysis &analysis) {
  // Without probes no fast or slow state was told apart, so there is nothing to tabulate.
  if (!analysis.state.probed) return {};
  std::vector<Row> rows{Row{{"ratio"}, {"fast state"}, {"fast rounds"}, {"slow state"}}};
  for (const RatioSummary &ratio : analysis.ratios) {
    rows.push_back(
        Row{{short_ratio_name(ratio)},
            ratio_cell(&ratio, INFINITY),
            {std::to_string(ratio.fast_rounds) + "/" + std::to_string(ratio.values.size()) +
             (ratio.every_round ? ", every round used" : "")},
            {ratio.slow ? format::ratio_value(*ratio.slow) : ""}});
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

namespace {

// A counted program's parts whose counts changed, "bounds checks +1,200, array access -3", "none",
// or "-" when a side has no parts.
std::string parts_changed(const ProgramChange &change) {
  // The dash means the parts could not be compared, which differs from "none" below, where they
  // were compared and no count changed.
  if (!change.parts_compared) return "-";
  std::vector<std::string> parts;
  for (const PartDifference &difference : change.part_changes) {
    // The sign is written here and the magnitude formatted without it, which gives "bounds checks
    // +1,200".
    std::string sign = difference.instructions > 0 ? " +" : " -";
    parts.push_back(difference.part + sign + format::count(std::fabs(difference.instructions)));
  }
  return parts.empty() ? "none" : format::joined(parts);
}

}  // namespace

std::vector<Row> change_rows(const std::vector<ProgramChange> &changes, Metric metric) {
  const MetricView &view = metric_view(metric);
  // Counts change exactly: the sides are the counts, the change their exact ratio, and the parts
  // show where it lies.
  std::vector<Row> rows{view.timed ? Row{{"program"},
                                         {"runs"},
                                         {"baseline, median [95% interval]"},
                                         {"now, median [95% interval]"},
                                         {"change"},
                                         {"verdict"}}
                                   : Row{{"program"},
                                         {"runs"},
                                         {"baseline"},
                                         {"now"},
                                         {"change"},
                                         {"count ratio"},
                                         {"verdict"},
                                         {"parts changed"}}};
  // Rows keep the order of the changes given. The headings are returned even when there are no
  // changes, unlike in the other tables here.
  for (const ProgramChange &program : changes) {
    const EstimateChange &change = program.change;
    Row row{{program.program},
            {std::to_string(program.baseline_runs) + " / " + std::to_string(program.current_runs)},
            {view.change_side(change.before)},
            {view.change_side(change.after)},
            {format::percent(change.shift - 1, view.change_decimals)}};
    // Counted rows have two more cells than timed ones, one on each side of the verdict. The order
    // of these pushes has to match the headings above. Five decimals let a small exact change
    // show, such as 1.00012×.
    if (!view.timed) row.push_back({format::fixed(change.shift, 5) + "×"});
    row.push_back({change_verdict_name(change.verdict), tone_of(change.verdict)});
    if (!view.timed) row.push_back({parts_changed(program)});
    rows.push_back(row);
  }
  return rows;
}

std::string paired_figure(const RatioSummary &ratio) {
  // Has to come first: when there is no result, its reason replaces the figure and the interval is
  // not read. Otherwise the text looks like "1.023× [1.010, 1.036]".
  if (std::optional<NoResult> why = no_result(ratio)) return no_result_text(*why);
  const stats::Interval &i = ratio.interval;
  return format::fixed(i.estimate, 3) + "× [" + format::fixed(i.low, 3) + ", " +
         format::fixed(i.high, 3) + "]";
}

std::vector<Row> paired_rows(const Analysis &current, const Against &against) {
  std::vector<Row> rows{
      Row{{"program"}, {"pairs used"}, {"paired ratio [95% interval]"}, {"verdict"}}};
  // The order comes from moved_first, not from the comparison. The ratio pairs one program's two
  // builds, so its numerator is enough to name the row.
  for (const RatioSummary *ratio : moved_first(against.paired)) {
    rows.push_back(
        Row{{ratio->numerator},
            {std::to_string(ratio->rounds_used()) + "/" + std::to_string(ratio->values.size())},
            {paired_figure(*ratio), tone_of(ratio->verdict)},
            {stats::verdict_name(ratio->verdict), tone_of(ratio->verdict)}});
  }
  // The programs without a paired ratio: missing, failed or unmeasured on a side.
  for (const PairedFailure &failure : missing_programs(current, against)) {
    // Such a program still gets a row, after the measured ones, with the reason in place of the
    // ratio. Its verdict is inconclusive, so it cannot be mistaken for one that stayed the same.
    rows.push_back(Row{{failure.program},
                       {"-"},
                       {missing_text(failure), Tone::worse},
                       {stats::verdict_name(stats::Verdict::inconclusive), Tone::inconclusive}});
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::vector<Row> counted_pair_rows(const Analysis &current, const Against &against) {
  std::vector<Row> rows{Row{{"program"},
                            {"against"},
                            {"current"},
                            {"current - against"},
                            {"current / against"},
                            {"verdict"}}};
  for (const ProgramChange *program : moved_first(against.counted)) {
    // Here "before" is the against side and "after" the current one. Counts of 1,000,000 against
    // and 1,000,250 current give a difference of +250 and a ratio of 1.00025×.
    const EstimateChange &change = program->change;
    const Tone tone = tone_of(change.verdict);
    rows.push_back(Row{{program->program},
                       {format::count(change.before.estimate)},
                       {format::count(change.after.estimate)},
                       {format::signed_count(change.after.estimate - change.before.estimate), tone},
                       {format::fixed(change.shift, 5) + "×", tone},
                       {stats::verdict_name(change.verdict), tone}});
  }
  for (const PairedFailure &failure : missing_programs(current, against)) {
    // The reason goes in the difference column and dashes fill the figures, keeping the row at the
    // six cells of the headings.
    rows.push_back(Row{{failure.program},
                       {"-"},
                       {"-"},
                       {missing_text(failure), Tone::worse},
                       {"-"},
                       {stats::verdict_name(stats::Verdict::inconclusive), Tone::inconclusive}});
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

}  // namespace zel::report
