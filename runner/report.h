// Reporters: each turns one results value into text. They never run or time anything.
#pragma once

#include <string>
#include <vector>

#include "results.h"

namespace zel {

std::string terminal_report(const Results &results, bool colour);
std::string markdown_report(const Results &results);
std::string json_report(const Results &results);
// The layout other benchmarking tools' plotting scripts read: one entry per program.
std::string hyperfine_report(const Results &results);
// Each build's ratio to its workload's reference, the intervals as whiskers.
std::string svg_chart(const Results &results);
// One page with the tables, the ratio chart, every run as a strip of points, the environment.
std::string results_html(const Results &results);

// One row per run: the long CSV, which is also what --compare reads back.
std::string runs_csv(const std::vector<Target> &targets, const std::vector<RunRecord> &runs);
// Reads a file runs_csv wrote. Throws std::runtime_error naming the file and line when it is
// missing or is not such a file.
std::vector<RunRecord> read_runs_csv(const std::string &path);

}  // namespace zel
