// Replaying a recording through the scheduler: what a schedule would have measured, read off a
// long run of the runner in which every program ran in every round. The replay takes the
// recording's rounds in order from a starting round, one recorded round per scheduled round, so
// programs that ran side by side in the recording stay side by side, slow spells included.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "schedule.h"

namespace zel {

class ReplayExecutor : public Executor {
 public:
  // first_round: the recorded round that serves the warm-up and, with the next ones, the rounds.
  ReplayExecutor(const std::vector<RunRecord> &recording, int first_round);

  // The program's run in the current recorded round; advances the clock by its wall time.
  Measurement run(const SelectedProgram &selected) override;
  // The probe time recorded before that run, none in recordings made before the probe; advances
  // the clock by it, as the probe's time is part of a run's.
  std::optional<double> probe(const SelectedProgram &selected) override;
  // The CPU the run was recorded on: a replay keeps it and does not choose.
  std::optional<int> cpu(const SelectedProgram &selected) override;
  // The following runs come from the next recorded round.
  void next_round();

  double clock() const { return clock_; }
  // True once a run was asked of a round the recording does not have; its results are void.
  bool exhausted() const { return exhausted_; }
  // The recorded round the runs come from now.
  int round() const { return round_; }

 private:
  const RunRecord *find(const SelectedProgram &selected) const;

  std::map<int, std::map<std::string, RunRecord>> rounds_;
  int round_;
  double clock_ = 0;
  bool exhausted_ = false;
};

// The number of the last recorded round, 0 when there is none.
int last_round(const std::vector<RunRecord> &recording);

}  // namespace zel
