// runs.csv, one row per run: written with the other result files, and read back as the baseline
// of --compare and the runs of a history entry.
#pragma once

#include <string>
#include <vector>

#include "run_record.h"
#include "target.h"

namespace zel {

// Its name in a results folder.
inline constexpr const char *runs_file = "runs.csv";

std::string runs_csv(const std::vector<Target> &targets, const std::vector<RunRecord> &runs);
// Reads a file runs_csv wrote. Throws std::runtime_error naming the file and line when it is
// missing or is not such a file.
std::vector<RunRecord> read_runs_csv(const std::string &path);

}  // namespace zel
