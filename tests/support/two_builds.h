// Programs of two builds side by side (--against), for the tests of how they run, how they
// are judged and how they are reported.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "schedule.h"

namespace zel::test {

// Each program on both sides, the current side's first as the runner lists them.
// Programs named "<workload>-<anything>" belong to that workload.
inline std::vector<SelectedProgram> sided_selection(const std::vector<std::string> &names,
                                                    const std::set<std::string> &not_built_against = {}) {
  std::vector<SelectedProgram> selection;
  for (Side side : {Side::current, Side::against}) {
    for (const std::string &name : names) {
      Program program{name, name.substr(0, name.find('-')), "collected", "1"};
      bool built = side == Side::current || !not_built_against.count(name);
      selection.push_back(SelectedProgram{program, "/" + std::string(side_name(side)) + "/" + name,
                                          built, false, side});
    }
  }
  return selection;
}

}  // namespace zel::test
