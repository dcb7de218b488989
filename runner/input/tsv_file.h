// The suite's tab-separated files (the manifest, the mode table): one record per line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zel {

struct TsvLine {
  int number = 0;  // from 1
  std::vector<std::string> fields;
};

// The bound on a table the runner reads: the suite's are a few kilobytes.
inline constexpr size_t tsv_file_limit = size_t{16} << 20;

// The records of the file at path, what it is called in errors ("manifest", "mode table").
// Blank lines and lines starting with '#' are skipped; a CR before a line's end is part of the
// line end; a tab at the end of a line adds no field. Only a regular file of at most
// tsv_file_limit bytes is read, so a FIFO or device there cannot hold the runner. Throws
// InputError naming the file when it cannot be read, and its first line when it starts with a
// byte-order mark.
std::vector<TsvLine> read_tsv_file(const std::string &path, const std::string &what);

// The records of contents, a file read from path, by the same rules.
std::vector<TsvLine> tsv_lines(const std::string &contents, const std::string &path);

// "<path>:<number>: <problem>", the one-line form of every error in such a file.
std::string line_error(const std::string &path, int number, const std::string &problem);

}  // namespace zel
