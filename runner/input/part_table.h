// The part table (parts.tsv, beside the manifest): which source lines make up each part of a
// counted program, the program's own lines, the runtime's bounds checks, its allocation, the
// C library and so on. Cachegrind records each instruction under the file and line it came from,
// inlined code under the header it was inlined from, so a part is a set of files, or of line
// ranges within a file, and an instruction belongs to the first row that takes its line.
#pragma once

#include <string>
#include <vector>

namespace zel {

// The part of every line that no row takes: never dropped, so the parts add up to the count.
inline constexpr const char *other_part = "other";

// One row: the files whose path matches source (a shell pattern, '*' matching across '/'), or,
// with source empty, the code without line tables; lines first to last of them (1 to the
// largest int for the whole file).
struct PartRow {
  std::string part;
  std::string source;
  int first_line = 0;
  int last_line = 0;
};

struct PartTable {
  std::vector<std::string> parts;  // in the order of their first row, then other_part
  std::vector<PartRow> rows;

  // The rows that can take lines of the file, in table order; "???" is how cachegrind names the
  // code without line tables.
  std::vector<const PartRow *> rows_for(const std::string &file) const;
  // The index in parts of the part that takes line of a file with these rows.
  size_t part_of(const std::vector<const PartRow *> &rows, int line) const;
};

// Reads the table at path: a header line "part, source, lines", then one row per line; source
// is a pattern or '-' for code without line tables, lines a range "first-last" or '-' for the
// whole file. Attribution is an extra to a count: with no file at path, or a header and no row,
// the table has other_part alone, which takes every line. Throws InputError naming the file and
// line for a missing header, a row without three fields, an empty part, one named other_part or
// holding '=' or ';', a bad range; naming the file when it is there but cannot be read.
PartTable read_part_table(const std::string &path);

// Where a manifest's part table is: parts.tsv in the manifest's folder.
std::string part_table_beside(const std::string &manifest_path);

}  // namespace zel
