// The manifest of the suite's programs: one line per program, four tab-separated fields.
#pragma once

#include <string>
#include <vector>

namespace zel {

struct Program {
  std::string name;      // the deliverable, also its executable's name
  std::string workload;  // matrix, primes, fibonacci, hailstone, fractal
  std::string mode;      // collected, folded, unchecked, uncollected or reference
  std::string expected;  // the exact result line, without its newline
};

// Reads the manifest at path. Blank lines and lines starting with '#' are skipped. Throws
// std::runtime_error naming the file and line when a line does not have exactly four fields.
std::vector<Program> read_manifest(const std::string &path);

}  // namespace zel
