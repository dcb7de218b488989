/*
 * Looks up the spellings of a repeat reason in the repeat_reason_words table.
 */
#include "repeat_reason.h"

namespace zel {

const EnumWords<RepeatReason> &words_of(RepeatReason reason) {
  return words_in(repeat_reason_words, reason);
}

const char *repeat_reason_name(RepeatReason reason) {
  return words_of(reason).name;
}

}  // namespace zel
