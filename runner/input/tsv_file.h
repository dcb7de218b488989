// The suite's tab-separated files (the manifest, the mode table): one record per line.
#pragma once

#include <string>
#include <vector>

namespace zel {

struct TsvLine {
  int number = 0;  // from 1
  std::vector<std::string> fields;
};

// The records of the file at path, what it is called in errors ("manifest", "mode table").
// Blank lines and lines starting with '#' are skipped; a CR before a line's end is part of the
// line end; a tab at the end of a line adds no field. Throws InputError naming the file
// when it cannot be read, and its first line when it starts with a byte-order mark.
std::vector<TsvLine> read_tsv_file(const std::string &path, const std::string &what);

// The records of contents, a file read from path, by the same rules.
std::vector<TsvLine> tsv_lines(const std::string &contents, const std::string &path);

// "<path>:<number>: <problem>", the one-line form of every error in such a file.
std::string line_error(const std::string &path, int number, const std::string &problem);

}  // namespace zel
