// The runner's own cost per run beyond what it measures (pipes, spawn bookkeeping, reaping,
// classifying), against a trivial program. The goal is below a millisecond.
#include <benchmark/benchmark.h>

#include <chrono>

#include "schedule.h"

namespace {

void BM_RunnerOverheadPerRun(benchmark::State &state) {
  zel::ProcessExecutor executor(10, zel::PinChoice{});
  zel::SelectedProgram trivial{zel::Program{"true", "fibonacci", "collected", ""}, "/bin/true",
                               true};
  double measured_s = 0;
  auto started = std::chrono::steady_clock::now();
  for (auto _ : state) measured_s += executor.run(trivial).wall_s;
  double total_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  double runs = static_cast<double>(state.iterations());
  state.counters["overhead_us"] = (total_s - measured_s) / runs * 1e6;
  state.counters["program_us"] = measured_s / runs * 1e6;
}
BENCHMARK(BM_RunnerOverheadPerRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
