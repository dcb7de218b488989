// One run as the runner keeps it: which program, where in the order, and what it measured.
#pragma once

#include <optional>
#include <string>

#include "metric.h"
#include "repeat_reason.h"
#include "run.h"
#include "side.h"

namespace zel {

struct RunRecord {
  std::string program;
  int round = 0;     // 0 for warm-up runs, then 1, 2, ...
  int position = 0;  // place in its round's order, from 0
  Measurement measurement;
  RepeatReason repeated = RepeatReason::none;  // why it does not count, if it does not
  // The state probe's time just before the run, on the CPU the run started on: timed runs have
  // one, counted runs and runs recorded before the probe none.
  std::optional<double> probe_s{};
  // The CPU the run was pinned to, when it was pinned to one.
  std::optional<int> cpu{};
  Side side = Side::current;  // the build the run came from
};

// Whether the run is one of its program's own: a run that was run again is kept for the record
// and nowhere else, as its replacement stands for it.
bool stands(const RunRecord &record);

// Whether the run enters the statistics: it stands, it is timed (not a warm-up) and it ended ok.
bool enters_statistics(const RunRecord &record);

// What the run measured under the metric: its wall time in seconds, or the instructions it
// executed (NaN for a run that has no count).
double value_under(Metric metric, const Measurement &measurement);

}  // namespace zel
