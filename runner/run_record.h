// One run as the runner keeps it: which program, where in the order, and what it measured.
#pragma once

#include <string>

#include "repeat_reason.h"
#include "run.h"

namespace zel {

struct RunRecord {
  std::string program;
  int round = 0;     // 0 for warm-up runs, then 1, 2, ...
  int position = 0;  // place in its round's order, from 0
  Measurement measurement;
  RepeatReason repeated = RepeatReason::none;  // why it does not count, if it does not
};

}  // namespace zel
