// Counting the instructions a program executes by running it under valgrind's cachegrind, with
// the cache simulation off. A count does not move with the machine's load, so a gate on it can
// be strict; what can still move it is the runs' environment and the process's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "part_table.h"
#include "schedule.h"

namespace zel {

// A file name in a count file runs to the end of its line, so a name with a line break in it
// brings lines of its own into the file. The readers take the file only in the order cachegrind
// writes it, and a count stands only where its parts, summed without overflow, add up to the
// summary: lines a name brings in can then only make the sum differ.

// The total of the "summary:" line that ends a file cachegrind wrote, or nothing when the last
// line is not one or another line is one too.
std::optional<std::uint64_t> read_cachegrind_summary(const std::string &path);

// The counts of a file cachegrind wrote, summed per part of the table: every "<line> <count>"
// line under the "fl=" line of its file. Nothing when a count line is malformed, when their sum
// overflows, or when the lines are not in cachegrind's order (a header, then "fl=" lines each
// followed by an "fn=" line, count lines after an "fn=" line, and the summary last).
std::optional<std::vector<PartCount>> read_cachegrind_parts(const std::string &path,
                                                            const PartTable &table);

// The valgrind the counted runs use: found in PATH once, checked, and then run by its path.
struct Valgrind {
  std::string path;     // absolute
  std::string version;  // its --version line, "valgrind-3.19.0"
};

// The first valgrind in PATH that starts and names its version (as the counted runs start it),
// or nothing.
std::optional<Valgrind> find_valgrind();

// Runs each program under cachegrind in an empty environment and in the root folder, so a count
// does not depend on who runs it or from where, and from a copy named after the program in the
// scratch folder, with a link there to the libraries beside its folder (../lib), as the path of an
// executable moves its count: a program counts the same whichever build tree it lies in, so two
// trees' programs compare. The program's output is checked as in a timed run; valgrind's own
// messages go to a log of their own, and only a failed run's report shows them. The count is split
// into the parts of the table; parts that do not add up to it (a count file cut short) fail the
// run. A count covers one process: cachegrind follows forks and execs, and a program that started
// another process or replaced itself with another program is refused (its forked children would
// count the parent's instructions again, and an exec loses the counts before it). The counts and
// the log live in a scratch folder that the executor removes when it goes.
class CachegrindExecutor : public Executor {
 public:
  CachegrindExecutor(double timeout_s, Valgrind valgrind, PartTable parts);
  ~CachegrindExecutor() override;
  CachegrindExecutor(const CachegrindExecutor &) = delete;
  CachegrindExecutor &operator=(const CachegrindExecutor &) = delete;

  Measurement run(const SelectedProgram &selected) override;

 private:
  // Fills in the measurement's parts from the count file; whether they add up to its count.
  bool count_parts(Measurement &measurement, const std::string &file) const;
  // Copies the selected program's executable into the folder of copies, named after its program,
  // and links ../lib beside it to the libraries beside the original's folder; the copy's path.
  // Throws filesystem_error.
  std::string place(const SelectedProgram &selected) const;
  // Removes what a run left: the copy, the link, the counts and the log.
  void empty_scratch() const;

  double timeout_s_;
  Valgrind valgrind_;
  PartTable parts_;
  std::string scratch_;
  std::string copies_;  // scratch_/bin
};

// Removes the scratch folder of the executor alive now with what it holds; async-signal-safe,
// for an interrupted runner.
void remove_counting_scratch();

}  // namespace zel
