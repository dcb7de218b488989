/*
 * Finds a reason's words by its value in a table; a reason without an entry gets the first
 * entry's.
 */
#include "repeat_reason.h"

namespace zel {

const RepeatReasonWords &words_of(RepeatReason reason) {
  for (const RepeatReasonWords &words : repeat_reason_words) {
    if (words.value == reason) return words;
  }
  return repeat_reason_words[0];
}

const char *repeat_reason_name(RepeatReason reason) {
  return words_of(reason).name;
}

}  // namespace zel
