// Counted runs of a small suite made up from raw values, for tests of what analyses, stores
// and reports instruction counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis.h"
#include "results.h"
#include "support/programs.h"

namespace zel::test {

// One counted run per program: collected does 1.2 times the reference's instructions.
struct Counted {
  std::vector<SelectedProgram> selection;
  std::vector<RunRecord> runs;
};

inline Counted counted(std::uint64_t collected = 1200000, std::uint64_t reference = 1000000) {
  Counted c;
  for (auto [mode, count] : {std::pair{"collected", collected}, {"reference", reference}}) {
    std::string name = std::string("fibonacci-") + mode;
    c.selection.push_back(
        SelectedProgram{Program{name, "fibonacci", mode, "42"}, "/x/" + name, true});
    RunRecord record{name, 1, static_cast<int>(c.runs.size()), Measurement{}};
    record.measurement.wall_s = 2.5 + c.runs.size();  // time under valgrind, which counts nothing
    record.measurement.out = "42\n";
    record.measurement.instructions = count;
    c.runs.push_back(record);
  }
  return c;
}

inline Results counted_results(const Counted &c) {
  Results results;
  results.settings.metric = Metric::instructions;
  results.selection = c.selection;
  results.runs = c.runs;
  results.analysis = analyse(c.selection, c.runs, test::suite_modes(), Metric::instructions);
  results.environment.translated_toolchain = "GNU 12\t-O3 -march=native -mno-avx512f";
  return results;
}

}  // namespace zel::test
