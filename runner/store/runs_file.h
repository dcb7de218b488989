// runs.csv, one row per run: written with the other result files, and read back as the baseline
// of --compare and the runs of a history entry.
#pragma once

#include <string>
#include <vector>

#include "environment.h"
#include "regular_file.h"
#include "results.h"
#include "run_record.h"
#include "selected_program.h"

namespace zel {

// Its name in a results folder.
inline constexpr const char *runs_file = "runs.csv";

// Where the runs were made, which every row of the file carries: the host's name and the
// machine's identity (identity_text); empty where the file has no such columns.
struct RunsOrigin {
  std::string host;
  std::string machine;
};

RunsOrigin origin_of(const Environment &environment);

struct RunsFile {
  std::vector<RunRecord> runs;
  RunsOrigin origin;
};

// Text fields holding a comma, a quote or a line break are quoted, so any name reads back.
std::string runs_csv(const std::vector<SelectedProgram> &selection,
                     const std::vector<RunRecord> &runs, const RunsOrigin &origin);
// The runs of the results as runs.csv and a history entry keep them, in the order they were made:
// with a second build run beside the current one, both sides' runs, interleaved as they ran.
std::string results_runs_csv(const Results &results);
// Reads a file runs_csv wrote (a regular file, bounded by runs_file_limit; a link at its name is
// followed or refused as links says). Throws std::runtime_error naming the file, and the line
// when a run in it is malformed or impossible (a successful run of no time, a time that is
// negative, infinite or not a number) or names another origin than the first run's.
RunsFile read_runs_file(const std::string &path, Links links = Links::follow);
// Its runs alone, of both sides where a second build ran beside the current one.
std::vector<RunRecord> read_runs_csv(const std::string &path, Links links = Links::follow);
// The runs of the current side alone: what --compare and the history take from a file.
std::vector<RunRecord> current_side(std::vector<RunRecord> runs);

}  // namespace zel
