// Why a run was run again. A repeated run stays in the records and the result files but counts
// in no statistic.
#pragma once

namespace zel {

enum class RepeatReason {
  none,            // a counted run
  runner_stopped,  // the runner was stopped (job control) while the program ran
};

const char *repeat_reason_name(RepeatReason reason);  // "none", "runner stopped"

}  // namespace zel
