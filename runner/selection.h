// Which of the manifest's programs a run covers, and where their executables are.
#pragma once

#include <string>
#include <vector>

#include "manifest.h"
#include "schedule.h"

namespace zel {

// Filter terms of one kind (workload, mode, name) add programs; terms of different kinds narrow
// the selection. No filter selects everything. Throws InputError for a term that names no known
// workload, mode or program, and when nothing is selected.
std::vector<Target> select_targets(const std::vector<Program> &programs,
                                   const std::vector<std::string> &filters,
                                   const std::string &bin_dir);

}  // namespace zel
