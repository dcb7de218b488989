#include "selection.h"

#include <unistd.h>

#include <algorithm>

#include "analysis.h"
#include "options.h"

namespace zel {
namespace {

bool contains(const std::vector<std::string> &items, const std::string &item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

struct Terms {
  std::vector<std::string> workloads, modes, names;

  bool selects(const Program &program) const {
    return (workloads.empty() || contains(workloads, program.workload)) &&
           (modes.empty() || contains(modes, program.mode)) &&
           (names.empty() || contains(names, program.name));
  }
};

Terms sort_terms(const std::vector<Program> &programs, const std::vector<std::string> &filters) {
  Terms terms;
  for (const std::string &term : filters) {
    if (contains(workload_order(), term)) {
      terms.workloads.push_back(term);
    } else if (contains(mode_order(), term)) {
      terms.modes.push_back(term);
    } else if (std::any_of(programs.begin(), programs.end(),
                           [&](const Program &program) { return program.name == term; })) {
      terms.names.push_back(term);
    } else {
      throw InputError("unknown filter '" + term + "': not a workload, mode or program name");
    }
  }
  return terms;
}

}  // namespace

std::vector<Target> select_targets(const std::vector<Program> &programs,
                                   const std::vector<std::string> &filters,
                                   const std::string &bin_dir) {
  Terms terms = sort_terms(programs, filters);
  std::vector<Target> targets;
  for (const Program &program : programs) {
    if (!terms.selects(program)) continue;
    std::string executable = bin_dir + "/" + program.name;
    targets.push_back(Target{program, executable, access(executable.c_str(), X_OK) == 0});
  }
  if (targets.empty()) {
    std::string joined;
    for (const std::string &term : filters) joined += (joined.empty() ? "" : ",") + term;
    throw InputError("the filter '" + joined + "' selects no program of the manifest");
  }
  return targets;
}

}  // namespace zel
