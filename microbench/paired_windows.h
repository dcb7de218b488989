// What the paired study rests on: a recording of two builds run side by side (--against) replayed
// through the scheduler window by window, as a run of the default budget with a second build, and
// what each window's paired ratios say against the rest of its recording: coverage, answers, the
// flags raised on programs alike on both sides, and what became of the one program changed.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis.h"
#include "coverage.h"
#include "defaults.h"
#include "replay.h"
#include "schedule.h"

namespace zel {

// A recording of both sides in the order its runs were made. runs.csv keeps the current side's
// runs before the against side's, but the judge smooths each probe over its neighbours in time,
// so the two sides' runs go back to their places: by round, then by place in the round.
inline std::vector<RunRecord> in_run_order(std::vector<RunRecord> runs) {
  std::stable_sort(runs.begin(), runs.end(), [](const RunRecord &a, const RunRecord &b) {
    return std::pair(a.round, a.position) < std::pair(b.round, b.position);
  });
  return runs;
}

// The scheduler fed from a recording of both sides: each scheduled round takes the next recorded
// round, and each selected program its own side's run there, so a program's two sides stay
// back to back as they were recorded. The warm-up is served from the first round, as a replay of
// one side serves it.
class PairedReplayExecutor : public Executor {
 public:
  PairedReplayExecutor(const std::vector<RunRecord> &recording, int first_round)
      : round_(first_round) {
    for (const RunRecord &record : recording) {
      if (record.round > 0) rounds_[record.round][{record.program, record.side}] = record;
    }
  }

  // The side's run of the program in the current recorded round; advances the clock by its time.
  Measurement run(const SelectedProgram &selected) override {
    if (const RunRecord *record = find(selected)) {
      clock_ += record->measurement.wall_s;
      return record->measurement;
    }
    exhausted_ = true;
    Measurement missing;
    missing.outcome = Outcome::spawn_failed;
    return missing;
  }
  // The probe recorded before that run, which counts against the budget as a real probe does.
  std::optional<double> probe(const SelectedProgram &selected) override {
    const RunRecord *record = find(selected);
    if (!record || !record->probe_s) return std::nullopt;
    clock_ += *record->probe_s;
    return record->probe_s;
  }
  std::optional<int> cpu(const SelectedProgram &selected) override {
    const RunRecord *record = find(selected);
    return record ? record->cpu : std::nullopt;
  }
  void next_round() { round_++; }

  double clock() const { return clock_; }
  // True once a run was asked of a round the recording does not have: the window is void.
  bool exhausted() const { return exhausted_; }
  int round() const { return round_; }

 private:
  const RunRecord *find(const SelectedProgram &selected) const {
    auto round = rounds_.find(round_);
    if (round == rounds_.end()) return nullptr;
    auto found = round->second.find({selected.program.name, selected.side});
    return found == round->second.end() ? nullptr : &found->second;
  }

  std::map<int, std::map<std::pair<std::string, Side>, RunRecord>> rounds_;
  int round_;
  double clock_ = 0;
  bool exhausted_ = false;
};

// The selection as a run with a second build schedules it: the current side's, then each again on
// the against side.
inline std::vector<SelectedProgram> both_sides(const std::vector<SelectedProgram> &selection) {
  std::vector<SelectedProgram> both = selection;
  for (SelectedProgram selected : selection) {
    selected.side = Side::against;
    both.push_back(selected);
  }
  return both;
}

// One replayed run with a second build: the recorded rounds it took and both sides' runs; void
// when the recording ran out before it ended.
struct PairedWindow {
  bool void_run = false;
  int first = 0, last = 0;
  ScheduleResult result;
};

// The run of the default budget with a second build, from the recorded round first: adaptive
// rounds that go to the paired ratios still wider than the target, the minimum rounds shrinking to
// what fits half the budget down to the fewest the judge makes an estimate from.
inline PairedWindow replay_paired_window(const std::vector<SelectedProgram> &selection,
                                         const std::vector<RunRecord> &recording, int first,
                                         const Judge &judge) {
  PairedReplayExecutor executor(recording, first);
  ScheduleHooks hooks;
  hooks.now = [&] { return executor.clock(); };
  hooks.progress = [&](const Progress &step) {
    if (step.round > 0 && step.done == 0) executor.next_round();
  };
  hooks.precision = [&](const std::vector<RunRecord> &runs) {
    return precision(against_ratios(selection, runs, judge), defaults::precision_percent / 100);
  };
  PairedWindow window;
  window.first = first;
  window.result = run_schedule(both_sides(selection), executor,
                               ScheduleSettings{.fewest_min_rounds = judge.rules().min_state_rounds,
                                                .budget_s = defaults::against_budget_s,
                                                .seed = 1},
                               hooks);
  window.void_run = executor.exhausted();
  window.last = executor.round();
  return window;
}

// The estimates of the paired ratios that are results, by program, each with the rounds it rests
// on: the truth a window is judged against.
inline std::map<std::string, Truth> paired_truth(const std::vector<SelectedProgram> &selection,
                                                 const std::vector<RunRecord> &runs,
                                                 const Judge &judge) {
  std::map<std::string, Truth> truth;
  for (const RatioSummary &ratio : against_ratios(selection, runs, judge)) {
    if (is_result(ratio)) truth[ratio.numerator] = {ratio.interval.estimate, ratio.rounds_used()};
  }
  return truth;
}

// What one unit (a window, or the windows of a recording) said of the paired ratios.
struct PairedTally {
  // Every program's paired ratio against its truth, as the replay study counts figures.
  Coverage coverage;
  // The programs alike on both sides, whose true ratio is 1: their ratios that were results, and
  // of those the ones flagged slower or faster, each a false flag.
  int alike_answered = 0, false_flags = 0;
  // The changed program: its ratios, those that were results, flagged slower, and that held the
  // truth (of those with one).
  int changed = 0, changed_answered = 0, changed_slower = 0, changed_covered = 0;

  void add(const PairedTally &other) {
    coverage.add(other.coverage);
    alike_answered += other.alike_answered, false_flags += other.false_flags;
    changed += other.changed, changed_answered += other.changed_answered;
    changed_slower += other.changed_slower, changed_covered += other.changed_covered;
  }
};

// What a window's paired ratios say against the truth, counted as the replay study counts its
// figures (count_figure); changed names the one program that differs between the sides ("" where
// none does). A flag needs no truth: an alike program's true ratio is 1 whatever the rounds beside
// the window say.
inline PairedTally tally_window(const std::vector<RatioSummary> &paired,
                                const std::map<std::string, Truth> &truth,
                                const std::string &changed) {
  PairedTally tally;
  for (const RatioSummary &ratio : paired) {
    const FigureCount count = count_figure(ratio, truth_at(truth, ratio.numerator));
    tally.coverage.add(count);
    if (ratio.numerator == changed) {
      tally.changed++;
      tally.changed_answered += count.answered;
      tally.changed_slower += ratio.verdict == stats::Verdict::slower;
      tally.changed_covered += count.covered;
    } else if (count.answered) {
      tally.alike_answered++;
      tally.false_flags +=
          ratio.verdict == stats::Verdict::slower || ratio.verdict == stats::Verdict::faster;
    }
  }
  return tally;
}

// A recording's windows, back to back from round 1, each judged against the rounds beside it
// (outside the window, within truth_reach window lengths on either side), so the truth holds none
// of the rounds it judges and moves with a slow drift as the window does.
struct PairedStudy {
  std::vector<PairedWindow> windows;                  // those that ran to their end
  std::vector<std::vector<RatioSummary>> paired;      // each window's paired ratios
  std::vector<std::map<std::string, Truth>> truths;   // the truth each was judged against
  std::vector<PairedTally> tallies;                   // and what they said
  int void_runs = 0;

  PairedTally total() const {
    PairedTally sum;
    for (const PairedTally &tally : tallies) sum.add(tally);
    return sum;
  }
};

inline PairedStudy study_paired(const std::vector<SelectedProgram> &selection,
                                const std::vector<RunRecord> &recording, const std::string &changed,
                                const Judge &judge) {
  PairedStudy study;
  for (int first = 1; first <= last_round(recording);) {
    PairedWindow window = replay_paired_window(selection, recording, first, judge);
    if (window.void_run) {
      study.void_runs++;
      break;
    }
    study.paired.push_back(against_ratios(selection, window.result.runs, judge));
    const int reach = truth_reach * (window.last - window.first + 1);
    study.truths.push_back(paired_truth(
        selection, runs_beside(recording, window.first, window.last, reach), judge));
    study.tallies.push_back(tally_window(study.paired.back(), study.truths.back(), changed));
    study.windows.push_back(std::move(window));
    first = study.windows.back().last + 1;
  }
  return study;
}

}  // namespace zel
