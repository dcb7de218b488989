// Where the difference between two counted programs lies: the change of each part's instructions
// (parts.tsv) from one program to the other.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace zel {

struct PartDifference {
  std::string part;
  double instructions = 0;  // the first program's minus the second's

  bool operator==(const PartDifference &) const = default;
};

// Every part either program has, the parts that make the total difference first (those of its
// sign, the largest first), then the others, the largest first.
std::vector<PartDifference> part_differences(const std::vector<PartCount> &first,
                                             const std::vector<PartCount> &second);

// How many of the leading differences it takes to make up at least the share (0.9) of their
// total; all of them when the total is 0.
size_t parts_making_up(const std::vector<PartDifference> &differences, double share);

}  // namespace zel
