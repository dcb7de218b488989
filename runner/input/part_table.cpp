/*
 * Reads rows that assign source lines to named parts, and answers which part a given line belongs
 * to. The lookup has two steps: rows_for narrows the table to the rows matching a file, then
 * part_of tries only those for each line. Both keep table order, so a narrow range must stand
 * above a row that takes the whole file.
 */
#include "part_table.h"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>

#include "input_error.h"
#include "text.h"
#include "tsv_file.h"

namespace zel {
namespace {

// "first-last" with 1 <= first <= last, or nothing.
bool read_range(const std::string &text, int &first, int &last) {
  // For "12-40" the dash is at index 2, giving 12 and 40. Each from_chars must stop exactly at its
  // end, so "3-7x" fails, as does a number too large for int. On failure first and last may
  // already be changed.
  size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  const char *begin = text.data(), *middle = begin + dash, *end = begin + text.size();
  auto [first_end, first_error] = std::from_chars(begin, middle, first);
  auto [last_end, last_error] = std::from_chars(middle + 1, end, last);
  return first_error == std::errc() && first_end == middle && last_error == std::errc() &&
         last_end == end && begin != middle && 1 <= first && first <= last;
}

PartRow part_row(const TsvLine &line, const std::string &path) {
  if (line.fields.size() != 3) {
    throw InputError(line_error(path, line.number, "expected 3 tab-separated fields"));
  }
  // The range starts as the whole file, which is what '-' in the third field leaves in place;
  // read_range overwrites it otherwise.
  PartRow row{line.fields[0], line.fields[1] == "-" ? "" : line.fields[1], 1, INT_MAX};
  if (row.part.empty() || row.part == other_part) {
    throw InputError(line_error(path, line.number,
                                "a part needs a name other than '" + std::string(other_part) +
                                    "', which takes the lines of no row"));
  }
  if (row.part.find_first_of("=;") != std::string::npos) {
    throw InputError(line_error(path, line.number,
                                "part name '" + text::c_escaped(row.part) +
                                    "' holds '=' or ';', which separate the parts in runs.csv"));
  }
  if (line.fields[2] != "-" && !read_range(line.fields[2], row.first_line, row.last_line)) {
    throw InputError(line_error(
        path, line.number,
        "expected lines 'first-last' or '-', got '" + text::c_escaped(line.fields[2]) + "'"));
  }
  return row;
}

}  // namespace

// The pointers refer to elements of rows, so they are valid only while the table lives and its
// rows are not changed.
std::vector<const PartRow *> PartTable::rows_for(const std::string &file) const {
  std::vector<const PartRow *> taking;
  for (const PartRow &row : rows) {
    bool takes =
        row.source.empty() ? file == "???" : fnmatch(row.source.c_str(), file.c_str(), 0) == 0;
    if (takes) taking.push_back(&row);
  }
  return taking;
}

size_t PartTable::part_of(const std::vector<const PartRow *> &taking, int line) const {
  for (const PartRow *row : taking) {
    if (row->first_line <= line && line <= row->last_line) {
      return std::find(parts.begin(), parts.end(), row->part) - parts.begin();
    }
  }
  // Relies on other_part being the last entry of parts, which read_part_table ensures on both of
  // its ways out.
  return parts.size() - 1;
}

PartTable read_part_table(const std::string &path) {
  PartTable table;
  std::error_code error;
  // The link itself is examined, so a dangling link counts as present and the read below reports
  // it. Only a missing path gives the default table.
  if (std::filesystem::symlink_status(path, error).type() ==
      std::filesystem::file_type::not_found) {
    table.parts.push_back(other_part);
    return table;
  }
  std::vector<TsvLine> lines = read_tsv_file(path, "part table");
  if (lines.empty() || lines[0].fields != std::vector<std::string>{"part", "source", "lines"}) {
    throw InputError(line_error(path, lines.empty() ? 1 : lines[0].number,
                                "expected the header line: 'part', 'source', 'lines'"));
  }
  for (size_t i = 1; i < lines.size(); i++) {
    table.rows.push_back(part_row(lines[i], path));
    const std::string &part = table.rows.back().part;
    // Several rows may share a part, whose name is entered once, at its first row.
    if (std::find(table.parts.begin(), table.parts.end(), part) == table.parts.end()) {
      table.parts.push_back(part);
    }
  }
  table.parts.push_back(other_part);
  return table;
}

std::string part_table_beside(const std::string &manifest_path) {
  return (std::filesystem::path(manifest_path).parent_path() / "parts.tsv").string();
}

}  // namespace zel
