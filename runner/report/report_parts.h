// Where a counted run's instructions go: each program's parts (parts.tsv) and, for each ratio of
// two programs, the parts that make up their difference. Empty for timed runs, whose runs have
// no parts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compare.h"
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

// Where a difference lies: "NAME: +375,673,148 instructions, 67% in array access (+250,250,000),
// 33% in bounds checks (+125,250,000)", naming the parts that make up at least named_share of it,
// or "NAME: 0 instructions, no difference".
std::string difference_line(const std::string &name,
                            const std::vector<PartDifference> &differences);

// Per mode cost and ratio to the reference, where the difference lies: "collector on matrix
// (matrix-collected / matrix-uncollected): ..." as difference_line writes it.
std::vector<std::string> difference_lines(const Analysis &analysis);

// With a second build's counts, per program whose count differs between the sides and whose runs
// both have parts, where the difference (current - against) lies, as difference_line writes it;
// the programs in the order given.
std::vector<std::string> counted_difference_lines(
    const std::vector<const ProgramChange *> &counted);

// One stacked bar per counted program, each part's share of its count, with a legend.
std::string parts_chart(const Analysis &analysis);

}  // namespace zel::report
