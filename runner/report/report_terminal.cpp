/*
 * Writes the report's document as plain text for a terminal, with colours if asked for. Each block
 * becomes text on its own, and a section whose blocks all come out empty is dropped with its
 * heading. Headings, cells and lines pass through controls_escaped, so that outside text cannot
 * steer the terminal.
 */
#include <algorithm>

#include "report.h"
#include "report_document.h"
#include "report_figures.h"
#include "text.h"

namespace zel {
namespace {

using report::Row;

// The min keeps the unsigned subtraction from wrapping: at width 10, a text of 4 gets 6 spaces and
// one of 12 gets none.
std::string pad(const std::string &text, size_t width) {
  return text + std::string(width - std::min(width, format::display_width(text)), ' ');
}

// Columns padded to their widest cell, two spaces apart; each cell coloured by its tone.
std::string aligned_table(const std::vector<Row> &rows, bool colour) {
  std::vector<std::vector<std::string>> shown;
  std::vector<size_t> widths;
  for (const Row &row : rows) {
    shown.emplace_back();
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t i = 0; i < row.size(); i++) {
      // Escaping comes before measuring, because an escape takes more columns than the character
      // it replaces.
      shown.back().push_back(text::controls_escaped(row[i].text));
      widths[i] = std::max(widths[i], format::display_width(shown.back()[i]));
    }
  }
  std::string text;
  for (size_t r = 0; r < rows.size(); r++) {
    std::string line;
    for (size_t i = 0; i < rows[r].size(); i++) {
      // The last cell needs no padding. The others are padded before the colour goes on, so the
      // colour codes do not count towards the width.
      std::string cell = i + 1 < rows[r].size() ? pad(shown[r][i], widths[i] + 2) : shown[r][i];
      const char *ansi = ansi_colour(rows[r][i].tone);
      line += colour && ansi ? ansi + cell + ansi_reset : cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::string lines(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items) text += text::controls_escaped(item) + "\n";
  return text;
}

std::string terminal_block(const report::Block &block, bool colour) {
  if (auto *table = std::get_if<report::Table>(&block)) return aligned_table(table->rows, colour);
  if (auto *paragraph = std::get_if<report::Lines>(&block)) return lines(paragraph->lines);
  if (auto *list = std::get_if<report::List>(&block)) return lines(list->items);
  return "";  // charts are for pages
}

}  // namespace

std::string terminal_report(const Results &results, bool colour) {
  std::string text;
  for (const report::Section &section : report::results_document(results).sections) {
    std::string content;
    for (const report::Block &each : section.blocks) content += terminal_block(each, colour);
    if (content.empty()) continue;
    if (!text.empty()) text += '\n';
    text += text::controls_escaped(section.heading) + "\n" + content;
  }
  return text;
}

}  // namespace zel
