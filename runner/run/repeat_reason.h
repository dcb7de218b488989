// Why a run was run again, or why it was not although it should have been. Such a run stays in
// the records and the result files but counts in no statistic.
#pragma once

#include "enum_words.h"

namespace zel {

enum class RepeatReason {
  none,            // a counted run
  runner_stopped,  // the runner was stopped (job control) while the program ran
  given_up,        // the same, once more, and not run again: the repeats or the budget ran out
  enumerator_count,
};

// Every reason's spellings, the only place they are written.
inline constexpr EnumWords<RepeatReason> repeat_reason_words[] = {
    {RepeatReason::none, "none", "none"},
    {RepeatReason::runner_stopped, "runner stopped", "runner_stopped"},
    {RepeatReason::given_up, "runner stopped, not run again", "given_up"},
};
static_assert(covers_enum(repeat_reason_words));

const EnumWords<RepeatReason> &words_of(RepeatReason reason);
const char *repeat_reason_name(RepeatReason reason);  // "none", "runner stopped"

}  // namespace zel
