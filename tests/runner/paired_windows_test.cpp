// The paired study's pieces (microbench/paired_windows.h): what a window's paired ratios say
// against a truth, and a recording of two builds replayed window by window through the scheduler.
#include "paired_windows.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

SelectedProgram selected(const std::string &name, const std::string &workload) {
  return SelectedProgram{Program{name, workload, "collected", "1"}, "", true};
}

// A program's two runs in a round, against side first: the against side takes base_s, the current
// side ratio times it, each nudged by a tenth of a percent round by round so that the intervals
// are narrow but not empty.
void add_pair(std::vector<RunRecord> &runs, const std::string &program, int round, double ratio,
              double probe_s = 0.002, int cpu = 0, double base_s = 0.1) {
  const double nudge = 1 + 0.001 * (round % 3 - 1);
  for (Side side : {Side::against, Side::current}) {
    RunRecord run{program, round, int(runs.size()), {}};
    run.measurement.wall_s = side == Side::current ? base_s * ratio * nudge : base_s;
    run.probe_s = probe_s;
    run.cpu = cpu;
    run.side = side;
    runs.push_back(run);
  }
}

TEST(StudyPaired, ARecordingGoesBackToTheOrderItsRunsWereMade) {
  // As runs.csv keeps them: the current side's runs of rounds 1 and 2, then the against side's.
  std::vector<RunRecord> file;
  for (Side side : {Side::current, Side::against}) {
    for (int round = 1; round <= 2; round++) {
      for (int position : {0, 3}) {
        RunRecord run{std::string("p").append(std::to_string(position)),
                      round,
                      side == Side::current ? position : position + 1,
                      {}};
        run.side = side;
        file.push_back(run);
      }
    }
  }
  std::vector<std::pair<int, int>> order;
  for (const RunRecord &run : in_run_order(file)) order.emplace_back(run.round, run.position);
  const std::vector<std::pair<int, int>> made{{1, 0}, {1, 1}, {1, 3}, {1, 4},
                                              {2, 0}, {2, 1}, {2, 3}, {2, 4}};
  EXPECT_EQ(order, made);
}

TEST(StudyPaired, AWindowIsCountedAgainstItsTruth) {
  // Rounds 1-12 are the window, 13-30 the rounds beside it. "alike" is the same on both sides throughout;
  // "drifted" too, but 5% slower on the current side in the window alone; "limited" runs on a CPU
  // that is slow throughout the window; "changed" is 3% slower everywhere; "fresh" runs in the
  // window alone, so the rest gives it no truth.
  const std::vector<SelectedProgram> selection{selected("alike", "a"), selected("drifted", "b"),
                                               selected("limited", "c"), selected("changed", "d"),
                                               selected("fresh", "e")};
  std::vector<RunRecord> window, rest;
  for (int round = 1; round <= 30; round++) {
    const bool within = round <= 12;
    std::vector<RunRecord> &runs = within ? window : rest;
    add_pair(runs, "alike", round, 1);
    add_pair(runs, "drifted", round, within ? 1.05 : 1);
    add_pair(runs, "limited", round, 1, within ? 0.004 : 0.002, 1);
    add_pair(runs, "changed", round, 1.03);
    if (within) add_pair(runs, "fresh", round, 1);
  }
  const Judge judge(Metric::time);
  const std::map<std::string, Truth> truth = paired_truth(selection, rest, judge);
  EXPECT_EQ(truth.size(), 4u);
  EXPECT_NEAR(truth.at("changed").value, 1.03, 1e-9);
  EXPECT_EQ(truth.at("changed").rounds, 18);

  const PairedTally tally =
      tally_window(against_ratios(selection, window, judge), truth, "changed");
  // Covered: alike and changed; missed: drifted; unanswered: limited (state-limited); no truth:
  // fresh.
  EXPECT_EQ(tally.coverage.figures, 4);
  EXPECT_EQ(tally.coverage.answered, 3);
  EXPECT_EQ(tally.coverage.covered, 2);
  EXPECT_EQ(tally.coverage.no_truth, 1);
  // Answering needs no truth: fresh answered too, so 4 of the 5 figures were answered.
  EXPECT_EQ(tally.coverage.answered_without_truth, 1);
  EXPECT_DOUBLE_EQ(tally.coverage.answer_rate(), 0.8);
  // Of the alike programs' answers (alike, drifted, fresh) only drifted's is flagged: a false flag.
  // The unanswered one is inconclusive, no flag.
  EXPECT_EQ(tally.alike_answered, 3);
  EXPECT_EQ(tally.false_flags, 1);
  EXPECT_EQ(tally.changed, 1);
  EXPECT_EQ(tally.changed_answered, 1);
  EXPECT_EQ(tally.changed_slower, 1);
  EXPECT_EQ(tally.changed_covered, 1);

  // With no program changed, the 3% one is alike by the table and its flag is false too.
  const PairedTally unchanged = tally_window(against_ratios(selection, window, judge), truth, "");
  EXPECT_EQ(unchanged.false_flags, 2);
  EXPECT_EQ(unchanged.changed, 0);
}

TEST(StudyPaired, ARecordingIsReplayedInWindowsOfTheBudgetWithASecondBuild) {
  // Three programs of 1 s a side: a round takes 6 s, so the ten minimum rounds fit half the budget
  // of a run with a second build (150 s) but not of one without (90 s); the ratios are narrow at
  // once, so each window ends after its ten rounds. A window's warm-up takes its first recorded
  // round, so it spans eleven: the recording's 45 rounds give four windows and a fifth that runs
  // out.
  const std::vector<SelectedProgram> selection{selected("alike", "a"), selected("reference", "a"),
                                               selected("changed", "b")};
  std::vector<RunRecord> recording;
  for (int round = 0; round <= 45; round++) {
    for (const SelectedProgram &each : selection) {
      const std::string &name = each.program.name;
      add_pair(recording, name, round, name == "changed" ? 1.03 : 1, 0.002, 0, 1.0);
    }
  }
  const PairedStudy study = study_paired(selection, recording, "changed", Judge(Metric::time));
  ASSERT_EQ(study.windows.size(), 4u);
  EXPECT_EQ(study.void_runs, 1);
  // The rounds within 22 of each window on either side, but the warm-up round 0, which no estimate
  // uses.
  const int beside_rounds[] = {22, 33, 34, 23};
  for (std::size_t i = 0; i < study.windows.size(); i++) {
    SCOPED_TRACE("window " + std::to_string(i + 1));
    const PairedWindow &window = study.windows[i];
    EXPECT_EQ(window.first, 1 + 11 * int(i));
    EXPECT_EQ(window.last, window.first + 10);
    EXPECT_EQ(window.result.rounds, 10);
    // Each side's run came from its own side of the recording: the changed program is found 3%
    // slower in every window, and nothing else moves.
    const PairedTally &tally = study.tallies[i];
    EXPECT_EQ(tally.coverage.figures, 3);
    EXPECT_EQ(tally.coverage.covered, 3);
    EXPECT_EQ(tally.false_flags, 0);
    EXPECT_EQ(tally.changed_slower, 1);
    // The truth comes from the rounds within two window lengths on either side.
    EXPECT_EQ(study.truths[i].at("changed").rounds, beside_rounds[i]);
    for (const RatioSummary &ratio : study.paired[i]) {
      EXPECT_NEAR(ratio.interval.estimate, ratio.numerator == "changed" ? 1.03 : 1, 0.002);
    }
  }
}

}  // namespace
}  // namespace zel
