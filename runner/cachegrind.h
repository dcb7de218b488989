// Counting the instructions a program executes by running it under valgrind's cachegrind, with
// the cache simulation off. A count does not move with the machine's load, so a gate on it can
// be strict; what can still move it is the runs' environment and the process's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "schedule.h"

namespace zel {

// The total of the "summary:" line of a file cachegrind wrote, or nothing when there is none.
std::optional<std::uint64_t> read_cachegrind_summary(const std::string &path);

// Whether valgrind can be started from PATH.
bool valgrind_available();

// Runs each program under cachegrind in an empty environment and in the root folder, so a count
// does not depend on who runs it or from where. The program's output is checked as in a timed
// run; valgrind's own messages go to a log of their own, and only a failed run's report shows
// them. The count and the log live in a scratch folder that the executor removes when it goes.
class CachegrindExecutor : public Executor {
 public:
  explicit CachegrindExecutor(double timeout_s);
  ~CachegrindExecutor() override;
  CachegrindExecutor(const CachegrindExecutor &) = delete;
  CachegrindExecutor &operator=(const CachegrindExecutor &) = delete;

  Measurement run(const Target &target) override;

 private:
  double timeout_s_;
  std::string scratch_;
};

}  // namespace zel
