/*
 * Turns the manifest's programs and the user's filter terms into the targets to run, in manifest
 * order. Terms are checked first, then each program is kept if the filters select it or if it is
 * the reference a selected build needs. Targets without an executable stay in the list, marked as
 * not built, and a separate check rejects a list where none is built.
 */
#include "selection.h"

#include <unistd.h>

#include <algorithm>

#include "analysis.h"
#include "input_error.h"

namespace zel {
namespace {

bool names(const std::string &term, const Program &program) {
  return term == program.workload || term == program.mode || term == program.name;
}

bool selected(const std::vector<std::string> &filters, const Program &program) {
  return filters.empty() || std::any_of(filters.begin(), filters.end(),
                                        [&](const auto &term) { return names(term, program); });
}

bool contains(const std::vector<std::string> &items, const std::string &item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

void check_terms(const std::vector<Program> &programs, const std::vector<std::string> &filters) {
  for (const std::string &term : filters) {
    // A known workload or mode passes even when the manifest has no program of it; the empty
    // selection is then caught in select_targets.
    bool known = contains(workload_order(), term) || contains(mode_order(), term) ||
                 std::any_of(programs.begin(), programs.end(),
                             [&](const Program &program) { return program.name == term; });
    if (!known) {
      throw InputError("unknown filter '" + term + "': not a workload, mode or program name");
    }
  }
}

// Whether program is the reference of a selected build's workload.
bool reference_of_selected(const std::vector<Program> &programs,
                           const std::vector<std::string> &filters, const Program &program) {
  // Lets a filter that names a single build still bring in the reference of the same workload.
  return program.mode == "reference" &&
         std::any_of(programs.begin(), programs.end(), [&](const Program &build) {
           return build.mode != "reference" && build.workload == program.workload &&
                  selected(filters, build);
         });
}

}  // namespace

std::vector<Target> select_targets(const std::vector<Program> &programs,
                                   const std::vector<std::string> &filters,
                                   const std::string &bin_dir) {
  check_terms(programs, filters);
  std::vector<Target> targets;
  for (const Program &program : programs) {
    bool chosen = selected(filters, program);
    if (!chosen && !reference_of_selected(programs, filters, program)) continue;
    std::string executable = bin_dir + "/" + program.name;
    // access() fails for a missing file as well as for one this user may not execute, and both
    // count as not built. The last field is true for a reference that came in only for the sake of
    // a build.
    targets.push_back(Target{program, executable, access(executable.c_str(), X_OK) == 0, !chosen});
  }
  if (targets.empty()) {
    std::string joined;
    for (const std::string &term : filters) joined += (joined.empty() ? "" : ",") + term;
    throw InputError("the filter '" + joined + "' selects no program of the manifest");
  }
  return targets;
}

// One built target is enough, since the scheduler passes over the others.
void require_something_built(const std::vector<Target> &targets, const std::string &bin_dir) {
  bool any = std::any_of(targets.begin(), targets.end(),
                         [](const Target &target) { return target.built; });
  if (!any) {
    throw InputError("none of the " + std::to_string(targets.size()) +
                     " selected programs is built in " + bin_dir);
  }
}

}  // namespace zel
