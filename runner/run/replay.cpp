/*
 * Indexes a recording by round and program name, then answers each call by looking the program up
 * in the current round. Probes and runs add their recorded seconds to one clock, and only
 * next_round moves on to another round.
 */
#include "replay.h"

#include <algorithm>

namespace zel {

ReplayExecutor::ReplayExecutor(const std::vector<RunRecord> &recording, int first_round)
    : round_(first_round) {
  for (const RunRecord &record : recording) {
    // Rounds of 0 or below are dropped; when a program has two records in one round, the later one
    // replaces the earlier.
    if (record.round > 0) rounds_[record.round][record.program] = record;
  }
}

const RunRecord *ReplayExecutor::find(const SelectedProgram &selected) const {
  if (auto round = rounds_.find(round_); round != rounds_.end()) {
    if (auto found = round->second.find(selected.program.name); found != round->second.end()) {
      // Stays valid as long as the executor, as rounds_ is filled in the constructor and not
      // changed after.
      return &found->second;
    }
  }
  return nullptr;
}

std::optional<double> ReplayExecutor::probe(const SelectedProgram &selected) {
  const RunRecord *record = find(selected);
  if (!record || !record->probe_s) return std::nullopt;
  clock_ += *record->probe_s;
  return record->probe_s;
}

std::optional<int> ReplayExecutor::cpu(const SelectedProgram &selected) {
  const RunRecord *record = find(selected);
  return record ? record->cpu : std::nullopt;
}

Measurement ReplayExecutor::run(const SelectedProgram &selected) {
  if (const RunRecord *record = find(selected)) {
    clock_ += record->measurement.wall_s;
    return record->measurement;
  }
  // Stays set even if later rounds are found; the clock does not advance for a missing run.
  exhausted_ = true;
  Measurement missing;
  missing.outcome = Outcome::spawn_failed;
  return missing;
}

void ReplayExecutor::next_round() {
  round_++;
}

int last_round(const std::vector<RunRecord> &recording) {
  int last = 0;
  for (const RunRecord &record : recording) last = std::max(last, record.round);
  return last;
}

}  // namespace zel
