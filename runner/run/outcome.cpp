/*
 * Looks up an outcome's words in outcome_words and builds the text that reports show.
 */
#include "outcome.h"

namespace zel {

const EnumWords<Outcome> &words_of(Outcome outcome) {
  return words_in(outcome_words, outcome);
}

const char *outcome_name(Outcome outcome) {
  return words_of(outcome).name;
}

std::string describe_outcome(Outcome outcome, int code) {
  std::string text = outcome_name(outcome);
  // Other codes, such as a failed start's errno, are left out.
  if (outcome == Outcome::exit_status || outcome == Outcome::signal) {
    text += ' ';
    text += std::to_string(code);
  }
  return text;
}

}  // namespace zel
