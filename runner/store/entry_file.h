// entry.tsv, kept in each history entry's folder beside its results.json and runs.csv: when and
// where the entry's run was made, the fast level it judged its rounds by with the earlier runs that
// level was learned from, where a second build ran beside the current one (--against) the folder
// each side's programs came from with the commit of the git work tree it lies in, and the programs
// it ran, one key<TAB>value line each (a program's line holds its name, workload and mode).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine_state.h"
#include "results.h"
#include "selected_program.h"

namespace zel {

inline constexpr const char *entry_file = "entry.tsv";

// Where a run with a second build took each side's programs from: the folders and the commits of
// the git work trees they lie in, none where a folder lies in none.
struct EntrySides {
  std::string current_folder, against_folder;
  std::optional<std::string> current_commit, against_commit;
};

struct EntryFile {
  std::string date;    // UTC, ISO 8601
  std::string commit;  // empty when the file has no commit line
  std::string host;
  std::string cpu;              // the CPU's model name
  std::string machine;          // identity_text; empty when the file has no machine line
  std::vector<SelectedProgram> selection;  // the built programs, without executables' paths
  // The fast level the run judged its rounds by and the earlier runs it was learned from (0: the
  // run's own level); none when the run had no state probes. A file without a learned_runs line
  // reads as 0 runs, as though the run's own level.
  LearnedLevel level;
  // None where the run had no second build, or its file was written before the sides were kept.
  std::optional<EntrySides> sides;
};

// The entry file of a run's results, made on host.
std::string entry_text(const Results &results, const std::string &host);

// Reads the entry file at path: a regular file of bounded size, never through a link, each key
// and program on one line alone. Throws std::runtime_error naming the file, and its line when one
// is malformed or repeats another, or what it lacks, its fields quoted as text::quoted quotes them.
EntryFile read_entry_file(const std::string &path);

}  // namespace zel
