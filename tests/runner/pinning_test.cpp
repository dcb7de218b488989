#include "pinning.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(Pinning, TheCpuWithTheLowestProbeIsTheFastest) {
  struct Case {
    const char *what;
    std::vector<CpuProbe> probes;
    int cpu;
  };
  const Case cases[] = {
      {"no probes", {}, -1},
      {"one CPU", {{3, {2.5, 2.1}}}, 3},
      {"lower in every probe", {{0, {2.4, 2.5}}, {1, {2.0, 2.1}}}, 1},
      // A probe's time grows with anything that interrupts it, never shrinks: the lowest counts.
      {"lowest, not the lower median", {{0, {3.0, 1.9}}, {1, {2.0, 2.0}}}, 0},
      {"tie goes to the earlier", {{2, {2.0, 2.2}}, {5, {2.1, 2.0}}}, 2},
      {"a CPU without probes", {{0, {}}, {1, {2.2}}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fastest_cpu(c.probes), c.cpu);
  }
}

TEST(Pinning, TheFollowingLineCountsTheBlocksOnEachCpu) {
  const std::pair<std::map<int, int>, const char *> cases[] = {
      {{}, "blocks none"},
      {{{1, 12}}, "blocks 12 on CPU 1"},
      {{{0, 40}, {3, 2}}, "blocks 40 on CPU 0, 2 on CPU 3"},
  };
  for (const auto &[blocks_on, text] : cases) {
    std::string reason = following_reason(blocks_on);
    EXPECT_TRUE(reason.starts_with("followed the fast CPU")) << reason;
    EXPECT_TRUE(reason.ends_with(text)) << reason;
  }
}

}  // namespace
}  // namespace zel
