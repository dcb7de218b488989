// Runs of a small suite made up from raw values, for tests of what reads, writes or reports runs.
#pragma once

#include <string>
#include <vector>

#include "analysis.h"
#include "results.h"
#include "run_record.h"
#include "selected_program.h"
#include "support/programs.h"

namespace zel::test {

// Three programs of one workload: collected 20% slower than the reference, uncollected level with
// it, and the times jitter by a few parts per thousand from round to round.
struct Fixture {
  std::vector<SelectedProgram> selection;
  std::vector<RunRecord> runs;
};

inline RunRecord run(const std::string &program, int round, double wall_s) {
  RunRecord record;
  record.program = program;
  record.round = round;
  record.measurement.wall_s = wall_s;
  record.measurement.user_s = wall_s * 0.97;
  record.measurement.system_s = 0.01;
  record.measurement.peak_kib = 4000 + round;
  record.measurement.out = "102334155\n";
  return record;
}

inline Fixture fixture(int rounds = 12, double collected_factor = 1.2) {
  Fixture f;
  for (const char *mode : {"collected", "uncollected", "reference"}) {
    std::string name = std::string("fibonacci-") + mode;
    f.selection.push_back(
        SelectedProgram{Program{name, "fibonacci", mode, "102334155"}, "/x/" + name, true});
  }
  for (int round = 0; round <= rounds; round++) {
    double reference = 0.5 * (1 + 0.002 * ((round * 7) % 5 - 2));
    double jitter = 1 + 0.001 * ((round * 3) % 4 - 1.5);
    f.runs.push_back(run("fibonacci-collected", round, reference * collected_factor * jitter));
    f.runs.push_back(run("fibonacci-uncollected", round, reference * jitter));
    f.runs.push_back(run("fibonacci-reference", round, reference));
  }
  return f;
}

inline Results results_of(const Fixture &f) {
  Results results;
  results.selection = f.selection;
  results.runs = f.runs;
  results.rounds = 12;
  results.analysis = analyse(results.selection, results.runs, test::suite_modes(), Metric::time);
  results.environment.seed = 99;
  return results;
}

}  // namespace zel::test
