// The report, built once from the results: sections of lines, lists, tables and charts. Every
// choice that depends on the metric and every warning is made here; the terminal, Markdown and
// HTML reports only render it, each escaping outside text for its format.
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

// The mark on a ratio whose interval is still wider than the precision asked for.
constexpr const char *short_of_target_mark = "†";
// Whether the ratio carries the mark; a state-limited ratio does not, its interval being no result,
// and no ratio does without a target (0).
bool short_of_target(const RatioSummary &ratio, double target_half_width);
// What a figure without an estimate shows instead: the judge's reason, "state-limited" or "too
// few runs".
const char *no_result_text(NoResult reason);
// The tone of a ratio's verdict; inconclusive for a state-limited ratio.
Tone ratio_tone(const RatioSummary &ratio);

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
std::vector<Row> change_rows(const std::vector<ProgramChange> &changes);

}  // namespace zel::report
