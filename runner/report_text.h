// What the terminal and Markdown reports share: their titles, the summary line and the sections
// that are plain lines of text.
#pragma once

#include <string>
#include <vector>

#include "report_format.h"

namespace zel::format {

// The titles name the metric whose ratios they show.
std::string suite_title(Metric metric);
std::string mode_cost_title(Metric metric);
// The programs' table: times, or counts for counted runs.
std::vector<Row> program_table(const Analysis &analysis);
// Rounds, seed, duration, overhead and the widest interval, on one line.
std::string summary_line(const Results &results);
// The runs that were run again and count in no statistic, by reason; empty when there are none.
std::string repeated_runs(const Results &results);
// Each program that is not ok, with its state and the failed run's output; one line each.
std::string problems(const Results &results);
// The items one per line, each after prefix.
std::string lines(const std::vector<std::string> &items, const std::string &prefix = "");
// The selected programs the comparison left out, one line each.
std::string uncompared(const Comparison &comparison);
// The system's settings that add noise, then the noise warnings.
std::string noise(const NoiseReport &noise);

}  // namespace zel::format
