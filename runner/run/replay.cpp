#include "replay.h"

#include <algorithm>

namespace zel {

ReplayExecutor::ReplayExecutor(const std::vector<RunRecord> &recording, int first_round)
    : round_(first_round) {
  for (const RunRecord &record : recording) {
    if (record.round > 0) rounds_[record.round][record.program] = record.measurement;
  }
}

Measurement ReplayExecutor::run(const Target &target) {
  if (auto round = rounds_.find(round_); round != rounds_.end()) {
    if (auto found = round->second.find(target.program.name); found != round->second.end()) {
      clock_ += found->second.wall_s;
      return found->second;
    }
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
