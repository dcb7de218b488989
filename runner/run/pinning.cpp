#include "pinning.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "stats.h"

namespace zel {
namespace {

constexpr int probe_passes = 7;
// About 10 ms of the kernel per pass; the state probe takes a fifth of that.
constexpr int pinning_probe_steps = 4'000'000;
constexpr int state_probe_steps = pinning_probe_steps / 5;

std::string milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  return text;
}

}  // namespace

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

double time_state_probe() {
  return time_cpu_kernel(state_probe_steps);
}

PinChoice choose_cpu(const std::vector<CpuProbe> &probes) {
  if (probes.size() < 2) return PinChoice{-1, "not pinned: one CPU"};
  std::vector<double> medians;
  std::string figures;
  for (const CpuProbe &probe : probes) {
    medians.push_back(stats::median(probe.times));
    figures += (figures.empty() ? "" : ", ") + std::string("CPU ") + std::to_string(probe.cpu) +
               " " + milliseconds(medians.back());
  }
  size_t fastest = std::min_element(medians.begin(), medians.end()) - medians.begin();
  double slowest = *std::max_element(medians.begin(), medians.end());
  size_t passes = probes[fastest].times.size(), lost = 0;
  for (size_t pass = 0; pass < passes; pass++) {
    for (const CpuProbe &other : probes) {
      if (pass < other.times.size() && other.times[pass] < probes[fastest].times[pass]) {
        lost++;
        break;
      }
    }
  }
  int cpu = probes[fastest].cpu;
  std::string pinned = "pinned to CPU " + std::to_string(cpu);
  if (slowest > medians[fastest] * (1 + cpus_differ_above) && lost <= 1) {
    return PinChoice{cpu, pinned + ", steadily the fastest by a probe (" + figures + ")"};
  }
  return PinChoice{
      cpu, pinned + ", the fastest by a probe but not steadily or not by much (" + figures + ")"};
}

std::vector<CpuProbe> probe_cpus() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  if (cpus.size() < 2) return {};
  std::vector<std::vector<double>> times(cpus.size());
  for (int pass = 0; pass < probe_passes; pass++) {
    for (size_t i = 0; i < cpus.size(); i++) {
      if (pin_to(cpus[i])) times[i].push_back(time_cpu_kernel(pinning_probe_steps));
    }
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  std::vector<CpuProbe> probes;
  for (size_t i = 0; i < cpus.size(); i++) {
    if (!times[i].empty()) probes.push_back(CpuProbe{cpus[i], times[i]});
  }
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
