// The manifest of the suite's programs: one line per program, four tab-separated fields.
#pragma once

#include <string>
#include <vector>

#include "mode_table.h"

namespace zel {

struct Program {
  std::string name;      // also its executable's name
  std::string workload;  // what it computes; the manifest's workloads are whatever it names
  std::string mode;      // a mode of the mode table
  std::string expected;  // the exact result line, without its newline
};

// Reads the manifest at path (see read_tsv_file for blank lines, comments and line ends). Throws
// InputError naming the file and line for a byte-order mark, a line without exactly four
// fields, a name that is not a plain file name (letters, digits, '-', '_' and '.', not starting
// with '.' or '-'), a name used twice and a mode the table lacks, and naming the file when it
// cannot be read or holds no program.
std::vector<Program> read_manifest(const std::string &path, const ModeTable &modes);

// The manifest's workloads in the order of their first program.
std::vector<std::string> workloads_of(const std::vector<Program> &programs);

// One line per workload that has builds but no reference program, whose builds get no ratio.
std::vector<std::string> manifest_warnings(const std::string &path,
                                           const std::vector<Program> &programs);

}  // namespace zel
