// What the results were measured on, and the system settings that add noise. Only read: the
// runner never changes a setting of the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine_identity.h"

namespace zel {

struct Environment {
  MachineIdentity machine;
  std::string host;  // this_host(): kept with the runs, though no result depends on it
  std::string kernel;
  std::string translated_toolchain;  // "<compiler> <version>\t<flags>" or "unknown"
  std::string reference_toolchain;
  std::string git_commit;
  std::string date;  // UTC, ISO 8601
  std::uint64_t seed = 0;
  bool hardware_counters = false;  // whether each timed run's cycles and instructions were counted
  std::string valgrind;  // counted runs: the valgrind that ran, "<path> (<version>)"
};

struct NoiseReport {
  std::string load_average;  // each field "unreadable" where the system does not say
  std::string governor;
  std::string turbo;
  std::string aslr;
  // Whether the programs may run in PID namespaces of their own: without, what a program starts
  // and leaves running outlives a runner killed by SIGKILL.
  bool pid_namespaces_permitted = true;
};

// This machine's host name, "unknown-host" when it has none.
std::string this_host();

// build_dir holds the toolchain and arch notes; source_dir is the git work tree.
Environment read_environment(const std::string &build_dir, const std::string &source_dir,
                             std::uint64_t seed);
NoiseReport read_noise();

// The commit of the git work tree the folder lies in, abbreviated as git does; none where git or
// the work tree is absent.
std::optional<std::string> short_commit(const std::string &folder);

// Whether the text is a commit as short_commit gives one: lower-case hexadecimal digits.
bool is_short_commit(const std::string &text);

}  // namespace zel
