#include "replay.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

RunRecord recorded(const std::string &program, int round, double wall_s) {
  RunRecord record{program, round, 0, {}};
  record.measurement.wall_s = wall_s;
  return record;
}

Target target(const std::string &name) {
  return Target{Program{name, "w", "collected", "1"}, "", true};
}

TEST(Replay, RoundsComeInRecordedOrderUntilTheRecordingEnds) {
  // Round 0 (warm-up) is never replayed: a replayed warm-up takes the first round it is given.
  const std::vector<RunRecord> recording{recorded("a", 0, 9), recorded("a", 1, 1),
                                         recorded("b", 1, 2), recorded("a", 2, 3),
                                         recorded("b", 2, 4), recorded("a", 3, 5)};
  EXPECT_EQ(last_round(recording), 3);
  ReplayExecutor replay(recording, 2);
  struct Step {
    const char *program;
    bool next_round;
    double wall_s;
    bool exhausted;
  };
  const Step steps[] = {
      {"b", false, 4, false}, {"a", false, 3, false},
      {"a", true, 5, false},  {"b", false, 0, true},  // round 3 has no b
      {"a", true, 0, true},                           // past the last round
  };
  double clock = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.program);
    if (step.next_round) replay.next_round();
    Measurement measurement = replay.run(target(step.program));
    clock += measurement.wall_s;
    EXPECT_EQ(measurement.wall_s, step.wall_s);
    EXPECT_EQ(measurement.outcome, step.exhausted ? Outcome::spawn_failed : Outcome::ok);
    EXPECT_EQ(replay.exhausted(), step.exhausted);
    EXPECT_EQ(replay.clock(), clock);
  }
}

}  // namespace
}  // namespace zel
