#include "pinning.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(Pinning, TheProbePinsToTheFastestCpuAndSaysHowSure) {
  struct Case {
    const char *what;
    std::vector<CpuProbe> probes;
    int cpu;
    const char *reason;
  };
  const Case cases[] = {
      {"one CPU", {{0, {10, 10, 10}}}, -1, "not pinned: one CPU"},
      {"alike", {{0, {10, 10.1, 9.9, 10}}, {1, {10.1, 10, 10, 10.2}}}, 0, "not steadily"},
      {"second faster in every pass",
       {{0, {12, 12, 13, 12}}, {1, {10, 10, 10, 11}}},
       1,
       "steadily the fastest"},
      {"faster but for one pass",
       {{0, {10, 10, 20, 10, 10}}, {1, {12, 12, 12, 12, 12}}},
       0,
       "steadily the fastest"},
      // The medians differ, but which CPU wins changes from pass to pass: load, not the CPU.
      {"unsteady", {{0, {10, 10, 10, 14, 14}}, {1, {12, 12, 12, 11, 11}}}, 0, "not steadily"},
      {"within 3%", {{0, {10.2, 10.2, 10.2}}, {1, {10, 10, 10}}}, 1, "not by much"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PinChoice choice = choose_cpu(c.probes);
    EXPECT_EQ(choice.cpu, c.cpu);
    EXPECT_NE(choice.reason.find(c.reason), std::string::npos) << choice.reason;
  }
}

}  // namespace
}  // namespace zel
