#include "replay.h"

#include <gtest/gtest.h>

#include <optional>

namespace zel {
namespace {

RunRecord recorded(const std::string &program, int round, double wall_s,
                   std::optional<double> probe_s = std::nullopt,
                   std::optional<int> cpu = std::nullopt) {
  RunRecord record{program, round, 0, {}};
  record.measurement.wall_s = wall_s;
  record.probe_s = probe_s;
  record.cpu = cpu;
  return record;
}

SelectedProgram selected(const std::string &name) {
  return SelectedProgram{Program{name, "w", "collected", "1"}, "", true};
}

TEST(Replay, RoundsComeInRecordedOrderUntilTheRecordingEnds) {
  // Round 0 (warm-up) is never replayed: a replayed warm-up takes the first round it is given.
  // Runs recorded before the state probe have no probe time; the others add theirs to the clock.
  // A run keeps the CPU it was recorded on, none when unpinned; the replay never chooses one.
  const std::vector<RunRecord> recording{recorded("a", 0, 9), recorded("a", 1, 1),
                                         recorded("b", 1, 2), recorded("a", 2, 3, 0.25, 1),
                                         recorded("b", 2, 4), recorded("a", 3, 5, 0.5, 0)};
  EXPECT_EQ(last_round(recording), 3);
  ReplayExecutor replay(recording, 2);
  struct Step {
    const char *program;
    bool next_round;
    std::optional<double> probe_s;
    std::optional<int> cpu;
    double wall_s;
    bool exhausted;
  };
  const Step steps[] = {
      {"b", false, std::nullopt, std::nullopt, 4, false},
      {"a", false, 0.25, 1, 3, false},
      {"a", true, 0.5, 0, 5, false},
      {"b", false, std::nullopt, std::nullopt, 0, true},  // round 3 has no b
      {"a", true, std::nullopt, std::nullopt, 0, true},   // past the end
  };
  double clock = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.program);
    if (step.next_round) replay.next_round();
    EXPECT_FALSE(replay.follow_fast_cpu());
    EXPECT_EQ(replay.cpu(selected(step.program)), step.cpu);
    std::optional<double> probe_s = replay.probe(selected(step.program));
    EXPECT_EQ(probe_s, step.probe_s);
    clock += probe_s.value_or(0);
    Measurement measurement = replay.run(selected(step.program));
    clock += measurement.wall_s;
    EXPECT_EQ(measurement.wall_s, step.wall_s);
    EXPECT_EQ(measurement.outcome, step.exhausted ? Outcome::spawn_failed : Outcome::ok);
    EXPECT_EQ(replay.exhausted(), step.exhausted);
    EXPECT_EQ(replay.clock(), clock);
  }
}

}  // namespace
}  // namespace zel
