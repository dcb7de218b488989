// machine-state.tsv in the output folder: the fast level each timed run with probes showed on its
// own, one row per run and machine, so that a run starts from the level earlier runs on the same
// machine learned. Deleting the file makes the next run learn afresh.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine_state.h"

namespace zel {

inline constexpr const char *machine_state_file = "machine-state.tsv";
// The learned level is the lowest of a machine's last this many rows; older rows are dropped.
inline constexpr size_t learned_rows = JudgeRules{}.learned_rows;
// The file keeps the latest this many rows over all machines.
inline constexpr size_t kept_rows = 1000;

struct MachineStateRow {
  std::string date;  // UTC, ISO 8601
  // identity_text of the machine and the probe's design after it; a row that holds less equals
  // no key the runner looks up, so it stays a machine of its own
  std::string machine;
  double level_s = 0;  // the run's own fast level
};

// A fast level as the files write it: a positive, finite number of seconds; none otherwise.
std::optional<double> level_in(const std::string &text);

// The rows of the state file at path, in file order; none when there is no file. Only a regular
// file is read, never through a link. Throws InputError naming the file, and the line when one
// is damaged.
std::vector<MachineStateRow> read_machine_state(const std::string &path);

// The lowest level of the machine's last learned_rows rows; none (NaN, 0 runs) for a new machine.
LearnedLevel learned_level(const std::vector<MachineStateRow> &rows, const std::string &machine);

// Rewrites the state file whole with the rows and the added one after them: each machine's last
// learned_rows rows, of those the latest kept_rows, and only as many of the latest as fit the size
// the file is read back at. Throws InputError naming the file when it cannot.
void write_machine_state(const std::string &path, const std::vector<MachineStateRow> &rows,
                         const MachineStateRow &added);

}  // namespace zel
