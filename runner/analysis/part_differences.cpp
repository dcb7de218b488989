/*
 * Subtracts one program's instruction counts from another's part by part, orders the parts by how
 * they bear on the total, and counts how many leading ones reach a share of it. That count runs
 * from the front, so it relies on the order made here.
 */
#include "part_differences.h"

#include <algorithm>
#include <cmath>

namespace zel {
namespace {

double total(const std::vector<PartDifference> &differences) {
  double sum = 0;
  for (const PartDifference &difference : differences) sum += difference.instructions;
  return sum;
}

}  // namespace

std::vector<PartDifference> part_differences(const std::vector<PartCount> &first,
                                             const std::vector<PartCount> &second) {
  std::vector<PartDifference> differences;
  // The reference points into the vector, which a later new part may reallocate, so it is used at
  // once and not kept. A part listed twice adds up in one entry.
  auto entry = [&](const std::string &part) -> PartDifference & {
    auto found = std::find_if(differences.begin(), differences.end(),
                              [&](const PartDifference &d) { return d.part == part; });
    if (found != differences.end()) return *found;
    return differences.emplace_back(PartDifference{part, 0});
  };
  for (const PartCount &count : first) entry(count.part).instructions += count.instructions;
  for (const PartCount &count : second) entry(count.part).instructions -= count.instructions;
  // Differences of +60 and -40 total 20, so +60 leads; with the programs swapped, -60 and +40
  // total -20 and -60 leads.
  const double sign = total(differences) < 0 ? -1 : 1;
  std::stable_sort(differences.begin(), differences.end(),
                   [&](const PartDifference &a, const PartDifference &b) {
                     bool a_along = a.instructions * sign > 0, b_along = b.instructions * sign > 0;
                     if (a_along != b_along) return a_along;
                     return std::fabs(a.instructions) > std::fabs(b.instructions);
                   });
  return differences;
}

size_t parts_making_up(const std::vector<PartDifference> &differences, double share) {
  const double whole = total(differences);
  if (whole == 0) return differences.size();
  double sum = 0;
  for (size_t i = 0; i < differences.size(); i++) {
    sum += differences[i].instructions;
    // Dividing by the total cancels its sign. With 60, 30 and -10 the total is 80: 60 gives 0.75,
    // 90 gives 1.125, so a share of 0.9 takes two parts.
    if (sum / whole >= share) return i + 1;
  }
  return differences.size();
}

}  // namespace zel
