/*
 * Narrows the manifest's programs to those a run covers and notes which have an executable. Filter
 * terms are checked first, so a mistyped one throws before any selecting. One pass in manifest
 * order then keeps each program that a term names or that is the reference of a kept build. The
 * last check turns away a selection with nothing to run.
 */
#include "selection.h"

#include <unistd.h>

#include <algorithm>

#include "input_error.h"

namespace zel {
namespace {

bool names(const std::string &term, const Program &program) {
  return term == program.workload || term == program.mode || term == program.name;
}

bool selected(const std::vector<std::string> &filters, const Program &program) {
  // The explicit test for no filters is needed, since any_of over an empty list is false and would
  // select nothing.
  return filters.empty() || std::any_of(filters.begin(), filters.end(),
                                        [&](const auto &term) { return names(term, program); });
}

void check_terms(const std::vector<Program> &programs, const std::vector<std::string> &filters) {
  for (const std::string &term : filters) {
    bool known = std::any_of(programs.begin(), programs.end(),
                             [&](const Program &program) { return names(term, program); });
    if (!known) {
      throw InputError("unknown filter '" + term +
                       "': not a workload, mode or program name of the manifest");
    }
  }
}

// Whether program is the reference of a selected build's workload.
bool reference_of_selected(const std::vector<Program> &programs,
                           const std::vector<std::string> &filters, const Program &program) {
  // If the filter is a mode that only a primes build has, the primes reference matches no term
  // itself but is kept here through that build's workload.
  return program.mode == reference_mode &&
         std::any_of(programs.begin(), programs.end(), [&](const Program &build) {
           return build.mode != reference_mode && build.workload == program.workload &&
                  selected(filters, build);
         });
}

}  // namespace

std::vector<SelectedProgram> select_programs(const std::vector<Program> &programs,
                                             const std::vector<std::string> &filters,
                                             const std::string &bin_dir) {
  check_terms(programs, filters);
  std::vector<SelectedProgram> selection;
  for (const Program &program : programs) {
    bool chosen = selected(filters, program);
    if (!chosen && !reference_of_selected(programs, filters, program)) continue;
    std::string executable = bin_dir + "/" + program.name;
    // A program without an executable file stays in the selection with built false; added is true
    // only for a reference that no term named.
    selection.push_back(
        SelectedProgram{program, executable, access(executable.c_str(), X_OK) == 0, !chosen});
  }
  return selection;
}

void require_something_built(const std::vector<SelectedProgram> &selection,
                             const std::string &bin_dir) {
  // An empty selection throws as well, since any_of finds nothing in it.
  bool any = std::any_of(selection.begin(), selection.end(),
                         [](const SelectedProgram &selected) { return selected.built; });
  if (!any) {
    throw InputError("none of the " + std::to_string(selection.size()) +
                     " selected programs is built in " + bin_dir);
  }
}

}  // namespace zel
