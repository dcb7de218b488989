/*
 * Turns analysis results into text: single figures, lines of prose and tables of cells. The row
 * builders look up programs and ratios with find_program and find_ratio, format them with the
 * small helpers and return rows whose first is the header; aligned_table and markdown_table then
 * lay out such rows without knowing what they hold. Widths are counted in terminal columns, not
 * bytes, because units such as µs and × take more than one byte in UTF-8. Missing figures appear
 * as a dash, which keeps the columns in place.
 */
#include "report_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text.h"

namespace zel::format {
namespace {

// Cells carry these very pointers, and colour_name compares addresses, not characters, so a
// sequence with the same text from elsewhere need not be recognised.
const char *const red = "\033[31m";
const char *const green = "\033[32m";
const char *const yellow = "\033[33m";
const char *const reset = "\033[0m";

const char *verdict_colour(stats::Verdict verdict) {
  switch (verdict) {
    case stats::Verdict::slower:
      return red;
    case stats::Verdict::faster:
      return green;
    case stats::Verdict::inconclusive:
      return yellow;
    case stats::Verdict::same:
      return nullptr;
  }
  // Reached only for a value outside the enumerators listed above.
  return nullptr;
}

// A null ratio, as find_ratio returns when there is no match, becomes a dash without colour.
Cell ratio_cell(const RatioSummary *ratio) {
  if (!ratio) return Cell{"-"};
  return Cell{format::ratio(*ratio), verdict_colour(ratio->verdict)};
}

// Pads by display width: "41 µs" is 6 bytes but 5 columns, so a width of 8 adds 3 spaces. The min
// keeps the unsigned subtraction from wrapping when the text is wider than width.
std::string pad(const std::string &text, size_t width) {
  return text + std::string(width - std::min(width, display_width(text)), ' ');
}

}  // namespace

const char *colour_name(const char *colour) {
  if (colour == red) return "red";
  if (colour == green) return "green";
  if (colour == yellow) return "yellow";
  return nullptr;
}

std::string fixed(double value, int decimals) {
  // Infinity and NaN show as a dash, so callers can pass an undefined figure straight in.
  if (!std::isfinite(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The unit follows from the size in seconds: 1.234 gives "1.23 s", 0.0412 gives "41.2 ms" and
// 0.0005 gives "500 µs". The check for non-finite values comes first so that no unit follows the
// dash.
std::string duration(double seconds) {
  if (!std::isfinite(seconds)) return "-";
  if (seconds >= 1) return fixed(seconds, 2) + " s";
  if (seconds >= 1e-3) return fixed(seconds * 1e3, 1) + " ms";
  return fixed(seconds * 1e6, 0) + " µs";
}

std::string percent(double fraction, int decimals) {
  if (!std::isfinite(fraction)) return "-";
  // Only the plus is added here; a negative number brings its own minus from fixed.
  std::string sign = fraction >= 0 ? "+" : "";
  return sign + fixed(fraction * 100, decimals) + "%";
}

std::string memory(double kib) {
  return fixed(kib / 1024, 1) + " MiB";
}

// Expects a value that is not negative, since a minus sign would be counted as a digit when
// grouping.
std::string count(double value) {
  if (!std::isfinite(value)) return "-";
  std::string digits = fixed(value, 0), text;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 that is before the
    // 2, with six left, and before the 5, with three left.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// Any metric other than time is shown in millions: 390823586 becomes "390.82 M instr".
std::string amount(double value, Metric metric) {
  if (metric == Metric::time) return duration(value);
  return fixed(value / 1e6, 2) + " M instr";
}

const char *ratio_label(Metric metric) {
  return metric == Metric::time ? "time" : "instruction count";
}

std::string headline_title(Metric metric) {
  if (metric == Metric::time) {
    return "Median time per build; ratio to the workload's reference, 95% interval";
  }
  return "Instructions per build (cachegrind); ratio to the workload's reference, exact";
}

// A confidence of 0 marks an interval without bounds, so its low and high are replaced by dashes
// and the estimate alone is shown.
std::string ratio_value(const stats::Interval &interval) {
  bool bounded = interval.confidence > 0;
  return fixed(interval.estimate, 2) + "× [" + (bounded ? fixed(interval.low, 2) : "-") + ", " +
         (bounded ? fixed(interval.high, 2) : "-") + "]";
}

std::string ratio(const RatioSummary &ratio) {
  if (ratio.exact) {
    return fixed(ratio.interval.estimate, 3) + "× " + stats::verdict_name(ratio.verdict);
  }
  return ratio_value(ratio.interval) + " " + stats::verdict_name(ratio.verdict);
}

// The limit applies to the bytes before escaping, so the result can be longer than limit once
// escapes and the trailing dots are added.
std::string excerpt(const std::string &text, size_t limit) {
  if (text.size() <= limit) return text::c_escaped(text);
  // The loop below steps back while the first byte to be dropped is a continuation byte, so the
  // cut never splits a well-formed character: with "abcéd" and limit 4, byte 4 is the second half
  // of é, end moves to 3 and "abc" remains.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return text::c_escaped(text.substr(0, end)) + "...";
}

// Counts the bytes that do not have the form 10xxxxxx, which is one for each character of
// well-formed UTF-8. Each character counts as one column, also those a terminal draws wider.
size_t display_width(const std::string &text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Returns the first match, or nullptr when there is none. The pointer leads into analysis.ratios,
// so it is valid only while that vector lives unchanged.
const RatioSummary *find_ratio(const Analysis &analysis, RatioKind kind, const std::string &subject,
                               const std::string &numerator, const std::string &cost) {
  for (const RatioSummary &ratio : analysis.ratios) {
    if (ratio.kind == kind && ratio.cost == cost && ratio.subject == subject &&
        ratio.numerator == numerator) {
      return &ratio;
    }
  }
  return nullptr;
}

// Like find_ratio, returns a pointer into the analysis, or nullptr when no program has this
// workload and mode.
const ProgramSummary *find_program(const Analysis &analysis, const std::string &workload,
                                   const std::string &mode) {
  for (const ProgramSummary &program : analysis.programs) {
    if (program.target.program.workload == workload && program.target.program.mode == mode) {
      return &program;
    }
  }
  return nullptr;
}

// Needs two passes, since a column's width is known only after every row has been measured. Rows
// may differ in length.
std::string aligned_table(const std::vector<Row> &rows, bool colour) {
  std::vector<size_t> widths;
  for (const Row &row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); i++) {
      widths[i] = std::max(widths[i], display_width(row[i].text));
    }
  }
  std::string text;
  for (const Row &row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); i++) {
      // The last cell of a row needs no padding, as nothing follows it.
      std::string cell = i + 1 < row.size() ? pad(row[i].text, widths[i] + 2) : row[i].text;
      // The colour goes around the cell after padding, so the escape sequence does not count
      // towards its width.
      line += colour && row[i].colour ? row[i].colour + cell + reset : cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// Cell text goes in unchanged, so it must not contain a "|" or a line break, which would end the
// cell or the row. Colours are dropped.
std::string markdown_table(const std::vector<Row> &rows) {
  std::string text;
  for (size_t r = 0; r < rows.size(); r++) {
    std::string line = "|";
    for (const Cell &cell : rows[r]) line += " " + cell.text + " |";
    text += line + "\n";
    if (r == 0) {
      std::string rule = "|";
      // The first column, which holds names, keeps the default alignment; the colon aligns the
      // others to the right. The rule has as many columns as the header row.
      for (size_t i = 0; i < rows[r].size(); i++) rule += i == 0 ? " --- |" : " ---: |";
      text += rule + "\n";
    }
  }
  return text;
}

// A toolchain note, "<compiler> <version>\t<flags>", on one line.
std::string toolchain(const std::string &note) {
  std::string text = note;
  // Replaces the first tab only; a note without one stays as it is.
  if (size_t tab = text.find('\t'); tab != std::string::npos) text.replace(tab, 1, ", flags ");
  return text;
}

// A score over several workloads has no single pair of programs to name, so the two suite kinds
// use their subject, and the others name the two programs divided.
std::string ratio_name(const RatioSummary &ratio) {
  if (ratio.kind == RatioKind::suite) return "suite score, " + ratio.subject;
  if (ratio.kind == RatioKind::shared_suite) return "shared score, " + ratio.subject;
  std::string quotient = ratio.numerator + " / " + ratio.denominator;
  if (ratio.kind == RatioKind::reference) return quotient;
  return ratio_kind_name(ratio) + ": " + quotient;
}

// Counted and timed runs describe themselves differently, but both include the reason for the
// pinning. The target half width is a fraction, so 0.01 is shown as ±1.0%.
std::vector<std::string> method_lines(const Results &results) {
  const Environment &environment = results.environment;
  if (results.settings.metric == Metric::instructions) {
    return {
        "metric: instructions, one run of each program under cachegrind (--cache-sim=no) of " +
            environment.valgrind +
            " in the root folder with an empty environment; counts repeat exactly, so the "
            "ratios are exact",
        "counted builds (not the timed binaries): " + toolchain(environment.translated_toolchain) +
            "; references: " + toolchain(environment.reference_toolchain),
        results.settings.pinning.reason};
  }
  return {std::string("ratios: ") + ratio_estimator + "; target ±" +
              fixed(results.settings.schedule.target_half_width * 100, 1) + "%",
          results.settings.pinning.reason, "hardware counters: " + environment.hardware_counters};
}

std::vector<std::string> unreached_lines(const Results &results) {
  std::vector<std::string> lines;
  for (const RatioSummary &ratio : results.analysis.ratios) {
    double width = stats::relative_half_width(ratio.interval);
    // An infinite or NaN width fails this comparison, so such a ratio is listed too, as
    // "unbounded". With a target of 0.01, a width of 0.016 is listed as "±1.6%".
    if (width <= results.settings.schedule.target_half_width) continue;
    std::string shown = std::isfinite(width) ? "±" + fixed(width * 100, 1) + "%" : "unbounded";
    lines.push_back(ratio_name(ratio) + " " + shown + ": budget spent");
  }
  return lines;
}

// The order of the checks matters: a program that is not ok shows its state in red whatever it
// measured, one without runs shows a dash, and only then is the median read.
Cell headline_cell(const Analysis &analysis, const ProgramSummary &program) {
  if (program.state != ProgramState::ok) return Cell{state_name(program), red};
  if (program.n == 0) return Cell{"-"};
  std::string time = amount(program.median, analysis.metric);
  const Program &p = program.target.program;
  // Reference ratios are filed under the workload as subject and the program's name as numerator.
  const RatioSummary *ratio = find_ratio(analysis, RatioKind::reference, p.workload, p.name);
  if (!ratio) return Cell{time};
  return Cell{time + "  " + format::ratio(*ratio), verdict_colour(ratio->verdict)};
}

// Rows and columns follow the order of analysis.workloads and analysis.modes; a pair without a
// program still gets a cell, so later columns do not shift.
std::vector<Row> headline_rows(const Analysis &analysis) {
  Row header{Cell{"workload"}};
  for (const std::string &mode : analysis.modes) header.push_back(Cell{mode});
  std::vector<Row> rows{header};
  for (const std::string &workload : analysis.workloads) {
    Row row{Cell{workload}};
    for (const std::string &mode : analysis.modes) {
      const ProgramSummary *program = find_program(analysis, workload, mode);
      row.push_back(program ? headline_cell(analysis, *program) : Cell{"-"});
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<Row> mode_cost_rows(const Analysis &analysis) {
  std::vector<Row> rows{Row{Cell{"workload"}}};
  for (const ModeCost &cost : analysis.mode_costs) rows[0].push_back(Cell{cost_title(cost)});
  for (const std::string &workload : analysis.workloads) {
    Row row{Cell{workload}};
    bool any = false;
    for (const ModeCost &cost : analysis.mode_costs) {
      // A cost names its numerator as a mode, while its ratio is filed under a program name, so
      // the program has to be found first.
      const ProgramSummary *numerator = find_program(analysis, workload, cost.numerator);
      const RatioSummary *ratio = numerator ? find_ratio(analysis, RatioKind::mode_cost, workload,
                                                         numerator->target.program.name, cost.name)
                                            : nullptr;
      any = any || ratio;
      row.push_back(ratio_cell(ratio));
    }
    // A workload with no mode cost at all is left out instead of shown as a row of dashes.
    if (any) rows.push_back(row);
  }
  // With nothing but the header left, an empty list is returned, so a caller can tell there is no
  // table.
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::string joined(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::vector<Row> suite_score_rows(const Analysis &analysis) {
  std::vector<Row> rows{Row{Cell{"mode"}, Cell{"workloads"}, Cell{"suite score"}}};
  for (const RatioSummary &ratio : analysis.ratios) {
    if (ratio.kind != RatioKind::suite) continue;
    rows.push_back(Row{Cell{ratio.subject}, Cell{joined(ratio.workloads)}, ratio_cell(&ratio)});
    // A shared score has the same text as subject and numerator, which is why it is passed twice.
    const RatioSummary *shared =
        find_ratio(analysis, RatioKind::shared_suite, ratio.subject, ratio.subject);
    if (shared) {
      // The header starts with three cells and grows at the first shared score; the size check
      // keeps later ones from adding the column again.
      if (rows[0].size() == 3) rows[0].push_back(Cell{"over " + joined(shared->workloads)});
      rows.back().push_back(ratio_cell(shared));
    }
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

std::vector<Row> program_rows(const Analysis &analysis) {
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
    // A program without runs has no figures to show.
    if (p.n == 0) continue;
    rows.push_back(Row{{p.target.program.name},
                       {std::to_string(p.n)},
                       {duration(p.min)},
                       {duration(p.median)},
                       {duration(p.mean)},
                       {duration(p.stddev)},
                       {duration(p.mad)},
                       {std::to_string(p.outliers)},
                       {memory(p.peak_kib)},
                       {duration(p.user_s)},
                       {duration(p.system_s)},
                       {fixed(p.cpu_ratio, 2)}});
    // The counter cells are added only when both counts are there, which makes the row 15 cells
    // long instead of 12.
    if (p.cycles && p.retired_instructions) {
      rows.back().insert(rows.back().end(), {{count(*p.cycles)},
                                             {count(*p.retired_instructions)},
                                             {fixed(*p.retired_instructions / *p.cycles, 2)}});
    }
  }
  // The processor's counters, where the machine has them: cycles, instructions and their ratio.
  if (rows.size() > 1 && rows[1].size() > rows[0].size()) {
    // The first program's row decides whether the header gets these three titles.
    rows[0].insert(rows[0].end(), {{"cycles"}, {"instructions"}, {"IPC"}});
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

// Here the median is a count of instructions, not a time; the CPU time is the sum of user and
// system time.
std::vector<Row> counted_program_rows(const Analysis &analysis) {
  std::vector<Row> rows{
      Row{{"program"}, {"instructions"}, {"CPU time under cachegrind"}, {"peak memory"}}};
  for (const ProgramSummary &p : analysis.programs) {
    if (p.n == 0) continue;
    rows.push_back(Row{{p.target.program.name},
                       {count(p.median)},
                       {duration(p.user_s + p.system_s)},
                       {memory(p.peak_kib)}});
  }
  return rows.size() > 1 ? rows : std::vector<Row>{};
}

// The first change picks the column titles for the whole table, so the changes are expected to be
// all exact or all timed. An empty list still returns the header row.
std::vector<Row> change_rows(const std::vector<ProgramChange> &changes) {
  bool counts = !changes.empty() && changes.front().exact;
  std::vector<Row> rows{Row{{"program"},
                            {"runs"},
                            {"baseline"},
                            {"now"},
                            {counts ? "change" : "median change"},
                            {counts ? "test" : "U test p"},
                            {counts ? "count ratio" : "shift (Hodges-Lehmann)"},
                            {"verdict"}}};
  for (const ProgramChange &change : changes) {
    // Counts change exactly: no test, and the shift is the ratio of the counts.
    bool exact = change.exact;
    rows.push_back(
        Row{{change.program},
            {std::to_string(change.baseline_runs) + " / " + std::to_string(change.current_runs)},
            {exact ? count(change.baseline_median) : duration(change.baseline_median)},
            {exact ? count(change.current_median) : duration(change.current_median)},
            {percent(change.median_change, exact ? 3 : 1)},
            {exact ? "exact" : fixed(change.u_test.p, 4)},
            {exact ? fixed(change.shift.estimate, 5) + "×" : ratio_value(change.shift)},
            {change_verdict_name(change.verdict), verdict_colour(change.verdict)}});
  }
  return rows;
}

}  // namespace zel::format
