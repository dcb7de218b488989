// Which of the manifest's programs a run covers, and where their executables are.
#pragma once

#include <string>
#include <vector>

#include "manifest.h"
#include "selected_program.h"

namespace zel {

// Every filter term (a workload, a mode or a program name) adds the programs it names; no filter
// selects everything. The reference of each selected build's workload is added too, since every
// build is measured against it. Throws InputError for a term that names no workload, mode or
// program of the manifest.
std::vector<SelectedProgram> select_programs(const std::vector<Program> &programs,
                                             const std::vector<std::string> &filters,
                                             const std::string &bin_dir);

// Throws InputError naming the folder when none of the selected programs is built there: a run
// would measure nothing.
void require_something_built(const std::vector<SelectedProgram> &selection,
                             const std::string &bin_dir);

}  // namespace zel
