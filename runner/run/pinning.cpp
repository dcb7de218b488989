#include "pinning.h"

#include <sched.h>

#include <chrono>
#include <cstdint>

namespace zel {
namespace {

// About 2 ms of the kernel.
constexpr int state_probe_steps = 800'000;

double time_cpu_kernel(int steps) {
  auto start = std::chrono::steady_clock::now();
  volatile std::uint64_t sink = 0;
  std::uint64_t state = 88172645463325252ull;
  for (int i = 0; i < steps; i++) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
  }
  sink = state;
  (void)sink;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double time_state_probe() {
  return time_cpu_kernel(state_probe_steps);
}

int fastest_cpu(const std::vector<CpuProbe> &probes) {
  int fastest = -1;
  double lowest = 0;
  for (const CpuProbe &probe : probes) {
    for (double time : probe.times) {
      if (fastest < 0 || time < lowest) {
        fastest = probe.cpu;
        lowest = time;
      }
    }
  }
  return fastest;
}

std::string following_reason(const std::map<int, int> &blocks_on) {
  std::string counts;
  for (const auto &[cpu, blocks] : blocks_on) {
    counts +=
        (counts.empty() ? "" : ", ") + std::to_string(blocks) + " on CPU " + std::to_string(cpu);
  }
  return "followed the fast CPU: each workload's block of runs pinned to the CPU a probe found "
         "fastest just before it (" +
         std::to_string(choosing_passes) + " probes a CPU); blocks " +
         (counts.empty() ? "none" : counts);
}

std::vector<int> allowed_cpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  return cpus;
}

std::vector<CpuProbe> probe_cpus(const std::vector<int> &cpus, int passes) {
  std::vector<CpuProbe> probes;
  for (int cpu : cpus) probes.push_back(CpuProbe{cpu, {}});
  for (int pass = 0; pass < passes; pass++) {
    for (CpuProbe &probe : probes) {
      if (pin_to(probe.cpu)) probe.times.push_back(time_state_probe());
    }
  }
  std::erase_if(probes, [](const CpuProbe &probe) { return probe.times.empty(); });
  return probes;
}

bool pin_to(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace zel
