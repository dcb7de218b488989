// Programs of two builds side by side (--against), for the tests of how they run, how they
// are judged and how they are reported.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "against.h"
#include "schedule.h"

namespace zel::test {

// Each program on both sides, the current side's first as the runner lists them.
// Programs named "<workload>-<anything>" belong to that workload.
inline std::vector<SelectedProgram> sided_selection(
    const std::vector<std::string> &names, const std::set<std::string> &not_built_against = {}) {
  std::vector<SelectedProgram> selection;
  for (Side side : {Side::current, Side::against}) {
    for (const std::string &name : names) {
      Program program{name, name.substr(0, name.find('-')), "collected", "1"};
      bool built = side == Side::current || !not_built_against.count(name);
      const std::string path = std::string("/").append(side_name(side)).append("/").append(name);
      selection.push_back(SelectedProgram{program, path, built, false, side});
    }
  }
  return selection;
}

// A summary of one side's program in the given state, with one timed run unless it has none.
inline ProgramSummary summary(const std::string &name, Side side, ProgramState state) {
  ProgramSummary program;
  program.selected.program = Program{name, "fib", "collected", "1"};
  program.selected.side = side;
  program.state = state;
  program.n = state == ProgramState::ok ? 20 : 0;
  if (state == ProgramState::failed) {
    program.failure = RunRecord{.program = name, .round = 1, .measurement = {}};
    program.failure->measurement.outcome = Outcome::exit_status;
    program.failure->measurement.code = 3;
  }
  return program;
}

inline RatioSummary paired_ratio(const std::string &name, stats::Interval interval, int rounds,
                                 bool state_limited = false) {
  RatioSummary ratio;
  ratio.kind = RatioKind::paired;
  ratio.numerator = ratio.denominator = name;
  ratio.interval = interval;
  ratio.values.assign(rounds, interval.estimate);
  ratio.state_limited = state_limited;
  ratio.verdict = Judge(Metric::time).verdict(ratio.estimate());
  return ratio;
}

// One counted run of a program on a side: its program's own lines and its bounds checks.
inline RunRecord counted_run(const std::string &program, Side side, std::uint64_t checks) {
  RunRecord run{.program = program, .round = 1, .measurement = {}};
  run.side = side;
  run.measurement.parts = {{"program", 1000000}, {"bounds checks", checks}};
  run.measurement.instructions = 1000000 + checks;
  return run;
}

}  // namespace zel::test
