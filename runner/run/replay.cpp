/*
 * Answers a scheduler's requests from recorded runs instead of starting programs. The constructor
 * files the records by round and program name, and find looks a target up in the current round for
 * probe, cpu and run. Only probe and run advance the clock, and the round changes only when the
 * caller calls next_round.
 */
#include "replay.h"

#include <algorithm>

namespace zel {

ReplayExecutor::ReplayExecutor(const std::vector<RunRecord> &recording, int first_round)
    : round_(first_round) {
  for (const RunRecord &record : recording) {
    // Of two records for the same round and program, the later one in the recording wins.
    if (record.round > 0) rounds_[record.round][record.program] = record;
  }
}

const RunRecord *ReplayExecutor::find(const Target &target) const {
  if (auto round = rounds_.find(round_); round != rounds_.end()) {
    if (auto found = round->second.find(target.program.name); found != round->second.end()) {
      return &found->second;
    }
  }
  return nullptr;
}

std::optional<double> ReplayExecutor::probe(const Target &target) {
  const RunRecord *record = find(target);
  if (!record || !record->probe_s) return std::nullopt;
  clock_ += *record->probe_s;
  return record->probe_s;
}

std::optional<int> ReplayExecutor::cpu(const Target &target) {
  const RunRecord *record = find(target);
  return record ? record->cpu : std::nullopt;
}

Measurement ReplayExecutor::run(const Target &target) {
  if (const RunRecord *record = find(target)) {
    clock_ += record->measurement.wall_s;
    return record->measurement;
  }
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
