// Reporters: each turns one results value into text. They never run or time anything.
#pragma once

#include <string>

#include "results.h"

namespace zel {

std::string terminal_report(const Results &results, bool colour);
std::string markdown_report(const Results &results);
std::string json_report(const Results &results);
// The layout other benchmarking tools' plotting scripts read: one entry per program.
std::string hyperfine_report(const Results &results);
// Each build's ratio to its workload's reference, the intervals as whiskers.
std::string svg_chart(const Results &results);
// With a second build, each program's paired ratio (current / against), the intervals as
// whiskers, the programs that moved first; empty without one.
std::string paired_chart(const Results &results);
// Every run of each program against its median, as strips of points (warm-ups hollow, outliers
// red); runs that were run again are left out. Empty when no program has runs.
std::string run_strips(const Results &results);
// One page with the tables, the ratio chart, every run as a strip of points, the environment.
std::string results_html(const Results &results);

}  // namespace zel
