#include "pinning.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

namespace zel {
namespace {

// The probe's three parts, about 0.7 ms each on our test machine when it is fast, each slowed by
// a different neighbour: six independent chains of integer steps keep the core's execution units
// busy, so they slow when another thread shares the core; recursive calls load the branch and
// return predictors, as the call-heavy programs do; a chain of dependent loads through a ring
// scattered over a buffer larger than the caches a core owns slows when others take the shared
// cache and the memory bus. A chain of dependent integer steps alone, the probe before this one,
// missed a spell that held the programs 50% slower.
constexpr int parallel_steps = 700'000;
constexpr int call_depth = 28;
constexpr int ring_steps = 5'000;
constexpr std::size_t ring_size = std::size_t{1} << 21;  // 8 MiB of 4-byte links

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double time_parallel_chains() {
  auto start = std::chrono::steady_clock::now();
  std::uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
  for (int i = 0; i < parallel_steps; i++) {
    a = a * 3 + 1;
    b = b * 5 + 3;
    c = c * 7 + 5;
    d = d * 9 + 7;
    e ^= e << 3;
    f += f >> 2;
  }
  volatile std::uint64_t sink = a + b + c + d + e + f;
  (void)sink;
  return seconds_since(start);
}

__attribute__((noinline)) int calls(int depth) {
  return depth < 2 ? depth : calls(depth - 1) + calls(depth - 2);
}

double time_calls() {
  auto start = std::chrono::steady_clock::now();
  volatile int depth = call_depth;
  volatile int sink = calls(depth);
  (void)sink;
  return seconds_since(start);
}

// One cycle through every link in an order fixed by a seeded generator, so each load depends on
// the one before and the prefetchers cannot guess the next. Built once, on the first probe.
const std::vector<std::uint32_t> &ring() {
  static const std::vector<std::uint32_t> links = [] {
    std::vector<std::uint32_t> order(ring_size);
    for (std::uint32_t i = 0; i < ring_size; i++) order[i] = i;
    std::uint64_t state = 1;
    for (std::size_t i = ring_size - 1; i > 0; i--) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(order[i], order[(state >> 33) % (i + 1)]);
    }
    std::vector<std::uint32_t> next(ring_size);
    for (std::size_t i = 0; i < ring_size; i++) next[order[i]] = order[(i + 1) % ring_size];
    return next;
  }();
  return links;
}

double time_ring_walk() {
  const std::vector<std::uint32_t> &links = ring();
  auto start = std::chrono::steady_clock::now();
  std::uint32_t at = 0;
  for (int i = 0; i < ring_steps; i++) at = links[at];
  volatile std::uint32_t sink = at;
  (void)sink;
  return seconds_since(start);
}

}  // namespace

double time_state_probe() {
  return time_parallel_chains() + time_calls() + time_ring_walk();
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

std::string following_reason(const std::map<int, int> &blocks_on,
                             const std::map<int, int> &withdrawn, bool no_cpu_left) {
  std::string counts;
  for (const auto &[cpu, blocks] : blocks_on) {
    counts +=
        (counts.empty() ? "" : ", ") + std::to_string(blocks) + " on CPU " + std::to_string(cpu);
  }
  std::string withdrawals;
  for (const auto &[cpu, blocks] : withdrawn) {
    withdrawals += "; CPU " + std::to_string(cpu) + " withdrawn from the runner after " +
                   std::to_string(blocks) + " blocks";
  }
  return "followed the fast CPU: each workload's block of runs pinned to the CPU a probe found "
         "fastest just before it, among those other processes used least since the last block (" +
         std::to_string(choosing_passes) + " probes a CPU); blocks " +
         (counts.empty() ? "none" : counts) + withdrawals +
         (no_cpu_left ? "; no followed CPU was left, so the runs stopped there" : "");
}

std::map<int, CpuTicks> cpu_ticks_from(const std::string &proc_stat) {
  std::map<int, CpuTicks> ticks;
  std::istringstream lines(proc_stat);
  std::string line;
  while (std::getline(lines, line)) {
    // "cpuN user nice system idle iowait irq softirq steal ..."; the first line, "cpu", sums them.
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = 0;
    unsigned long long counts[8] = {};
    if (!(fields >> cpu)) continue;
    int read = 0;
    while (read < 8 && fields >> counts[read]) read++;
    if (read < 8) continue;
    CpuTicks &cpu_ticks = ticks[cpu];
    for (int i = 0; i < 8; i++) cpu_ticks.total += counts[i];
    cpu_ticks.busy = cpu_ticks.total - counts[3] - counts[4];
  }
  return ticks;
}

std::vector<int> least_shared_cpus(const std::map<int, double> &others_share) {
  double lowest = 1;
  for (const auto &[cpu, share] : others_share) lowest = std::min(lowest, share);
  std::vector<int> cpus;
  for (const auto &[cpu, share] : others_share) {
    if (share <= lowest + shared_margin) cpus.push_back(cpu);
  }
  return cpus;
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
