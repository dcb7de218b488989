// The manifest of the suite's programs: one line per program, four tab-separated fields.
#pragma once

#include <string>
#include <vector>

namespace zel {

struct Program {
  std::string name;      // also its executable's name
  std::string workload;  // matrix, primes, fibonacci, hailstone, fractal
  std::string mode;      // one of known_modes()
  std::string expected;  // the exact result line, without its newline
};

// The build modes a program can have, in reporting order; "reference" is the other toolchain's.
const std::vector<std::string> &known_modes();

// Reads the manifest at path. Blank lines and lines starting with '#' are skipped; a CR before a
// line's end is part of the line end. Throws std::runtime_error naming the file and line for a
// byte-order mark, a line without exactly four fields, a name that is not a plain file name
// (letters, digits, '-', '_' and '.', not starting with '.' or '-'), a name used twice and an
// unknown mode, and naming the file when it holds no program.
std::vector<Program> read_manifest(const std::string &path);

// One line per workload that has builds but no reference program, whose builds get no ratio.
std::vector<std::string> manifest_warnings(const std::string &path,
                                           const std::vector<Program> &programs);

}  // namespace zel
