// Formatting shared by the text reporters.
#pragma once

#include <string>
#include <vector>

#include "results.h"

namespace zel::format {

std::string fixed(double value, int decimals);
std::string duration(double seconds);                    // "41.2 ms", "1.23 s"
std::string percent(double fraction, int decimals = 1);  // "+2.3%"
std::string memory(double kib);                          // "12.3 MiB"
std::string count(double value);                         // "390,823,586"
// A program's value under the metric: a duration, or a count in millions ("390.82 M instr").
std::string amount(double value, Metric metric);
// What the ratios of the metric are called in titles: "time", "instruction count".
const char *ratio_label(Metric metric);
// "1.08× [1.06, 1.10] slower"; an unbounded interval shows as [-, -]; an exact ratio of counts
// has no interval and three decimals: "1.083× slower".
std::string ratio(const RatioSummary &ratio);
std::string ratio_value(const stats::Interval &interval);
// Captured output for a report line: at most limit bytes, control characters, quotes and
// ill-formed UTF-8 shown as C escapes (\n, \x1b), so it cannot act on a terminal.
std::string excerpt(const std::string &text, size_t limit = 120);
// The columns a text takes on a terminal: UTF-8 continuation bytes take none.
size_t display_width(const std::string &text);

// The ratio of that kind, subject and numerator; cost names a mode cost and is empty otherwise.
const RatioSummary *find_ratio(const Analysis &analysis, RatioKind kind, const std::string &subject,
                               const std::string &numerator, const std::string &cost = "");
const ProgramSummary *find_program(const Analysis &analysis, const std::string &workload,
                                   const std::string &mode);

struct Cell {
  std::string text;
  const char *colour = nullptr;  // an ANSI colour sequence, used only on a terminal
};
using Row = std::vector<Cell>;
// A cell colour by name ("red", "green", "yellow"), for pages that are not terminals; nullptr
// for none.
const char *colour_name(const char *colour);

// Columns padded to their widest cell, two spaces apart.
std::string aligned_table(const std::vector<Row> &rows, bool colour);
// A Markdown table whose first row is the header.
std::string markdown_table(const std::vector<Row> &rows);

// The headline cell of a program: its median time and, when its reference ran, its ratio.
Cell headline_cell(const Analysis &analysis, const ProgramSummary &program);
// The title of the table of workloads by builds, naming the metric.
std::string headline_title(Metric metric);
// A ratio as the reports and the history name it: "a / b", "collector: a / b",
// "suite score, collected" or "shared score, collected".
std::string ratio_name(const RatioSummary &ratio);
// What the ratios are, how the run was pinned and, for counts, what was counted; one line each.
std::vector<std::string> method_lines(const Results &results);
// One line per ratio whose interval is still wider than the precision asked for, e.g.
// "fibonacci-uncollected / fibonacci-reference ±1.6%: budget spent".
std::vector<std::string> unreached_lines(const Results &results);

std::string joined(const std::vector<std::string> &items);  // "a, b, c"

// The table of workloads by builds, then one of the mode costs and the suite scores. A suite
// score names the workloads it spans; when the modes span different ones, a column of scores
// over the workloads they share is the one to compare modes by.
std::vector<Row> headline_rows(const Analysis &analysis);
std::vector<Row> mode_cost_rows(const Analysis &analysis);
std::vector<Row> suite_score_rows(const Analysis &analysis);
std::vector<Row> program_rows(const Analysis &analysis);
std::vector<Row> change_rows(const std::vector<ProgramChange> &changes);
// The counted runs: each program's count and how long it took under cachegrind.
std::vector<Row> counted_program_rows(const Analysis &analysis);

}  // namespace zel::format
