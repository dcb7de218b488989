// Numbers, durations, counts and ratios as every report writes them.
#pragma once

#include <string>
#include <vector>

#include "results.h"

namespace zel::format {

std::string fixed(double value, int decimals);
std::string duration(double seconds);  // "41.2 ms", "1.23 s"
// A duration with its interval: "41.2 ms [40.9 ms, 41.6 ms]"; an unbounded interval shows as
// [-, -].
std::string duration_value(const stats::Interval &interval);
std::string percent(double fraction, int decimals = 1);  // "+2.3%"
std::string memory(double kib);                          // "12.3 MiB"
std::string count(double value);                         // "390,823,586"
std::string signed_count(double value);                  // "+200,000", "-1,234", "0"
// "1.08× [1.06, 1.10]"; an unbounded interval shows as [-, -].
std::string ratio_value(const stats::Interval &interval);
// Captured output for a report line: at most limit bytes, control characters, quotes and
// ill-formed UTF-8 shown as C escapes (\n, \x1b), so it cannot act on a terminal.
std::string excerpt(const std::string &text, size_t limit = 120);
// The columns a text takes on a terminal: UTF-8 continuation bytes take none.
size_t display_width(const std::string &text);

// The ratio of that kind, subject and numerator; cost names a mode cost and is empty otherwise.
const RatioSummary *find_ratio(const Analysis &analysis, RatioKind kind, const std::string &subject,
                               const std::string &numerator, const std::string &cost = "");
const ProgramSummary *find_program(const Analysis &analysis, const std::string &workload,
                                   const std::string &mode);

// A ratio as the reports and the history name it: "a / b", "collector: a / b",
// "suite score, collected" or "shared score, collected".
std::string ratio_name(const RatioSummary &ratio);

std::string joined(const std::vector<std::string> &items);  // "a, b, c"

}  // namespace zel::format
