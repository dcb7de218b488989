// Where a counted run's instructions go: each program's parts (parts.tsv) and, for each ratio of
// two programs, the parts that make up their difference. Empty for timed runs, whose runs have
// no parts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "part_differences.h"
#include "results.h"

namespace zel::report {

// The share of a difference the parts named for it make up at least.
constexpr double named_share = 0.9;

// Per program, "matrix-collected: 1,898,883,434 = program 885,002,556 (46.6%), bounds checks ...",
// its parts largest first, those without instructions left out.
std::vector<std::string> part_lines(const Analysis &analysis);

// The parts' differences of a ratio between two programs that both have parts, or nothing.
std::optional<std::vector<PartDifference>> ratio_part_differences(const Analysis &analysis,
                                                                  const RatioSummary &ratio);

// Per mode cost and ratio to the reference, where the difference lies: "collector on matrix
// (matrix-collected / matrix-uncollected): +375,673,148 instructions, 67% in array access, 33% in
// bounds checks", naming the parts that make up at least named_share of it.
std::vector<std::string> difference_lines(const Analysis &analysis);

// One stacked bar per counted program, each part's share of its count, with a legend.
std::string parts_chart(const Analysis &analysis);

}  // namespace zel::report
