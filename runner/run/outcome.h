// How a run ended, as the runner classifies it, and the words each outcome is written with.
#pragma once

#include <string>

#include "enum_words.h"

namespace zel {

enum class Outcome {
  ok,
  wrong_output,
  stderr_output,
  exit_status,
  signal,
  timeout,
  spawn_failed,
  left_processes,   // exited cleanly but left processes running, which were killed
  other_processes,  // counted: started another process, which one count cannot cover
  enumerator_count,
};

// Every outcome's spellings, the only place they are written.
inline constexpr EnumWords<Outcome> outcome_words[] = {
    {Outcome::ok, "ok", "ok"},
    {Outcome::wrong_output, "wrong output", "wrong_output"},
    {Outcome::stderr_output, "stderr not empty", "stderr_output"},
    {Outcome::exit_status, "exit", "exit_status"},
    {Outcome::signal, "killed by signal", "signal"},
    {Outcome::timeout, "timeout", "timeout"},
    {Outcome::spawn_failed, "cannot start", "spawn_failed"},
    {Outcome::left_processes, "left processes running", "left_processes"},
    {Outcome::other_processes, "started other processes", "other_processes"},
};
static_assert(covers_enum(outcome_words));

const EnumWords<Outcome> &words_of(Outcome outcome);
const char *outcome_name(Outcome outcome);  // "ok", "wrong output", ... as reports show them
// A run's class as reports show it: the outcome's name, followed by the exit status or the
// signal number where the outcome has one: "ok", "exit 3", "killed by signal 11", ...
std::string describe_outcome(Outcome outcome, int code);

}  // namespace zel
