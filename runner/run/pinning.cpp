#include "pinning.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

namespace zel {
namespace {

// The probe's three parts, each slowed by a different neighbour: six independent chains of
// integer steps keep the core's execution units busy, so they slow when another thread shares the
// core; recursive calls load the branch and return predictors, as the call-heavy programs do; a
// chain of dependent loads through a ring scattered over 8 MiB slows when others take the memory
// bus. A chain of dependent integer steps alone missed a spell that held the programs 50% slower.
//
// Each part starts from the same state whatever ran before the probe, so that the probe measures
// the machine and not the program before it: the calls are run once untimed, and every cache line
// the walk will visit is flushed first, so the walk always loads from memory, with its pages'
// translations just made. A walk that began from whatever the cache held read the previous
// program's footprint: 14-35% slower, on the two host types measured, after a program that
// filled the cache than after one that did not.
constexpr int parallel_steps = 700'000;
constexpr int call_depth = 28;
constexpr int warming_call_depth = 18;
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

int call_tree(int depth) {
  volatile int asked = depth;
  return calls(asked);
}

double time_calls() {
  volatile int warmed = call_tree(warming_call_depth);
  (void)warmed;
  auto start = std::chrono::steady_clock::now();
  volatile int sink = call_tree(call_depth);
  (void)sink;
  return seconds_since(start);
}

// One cycle through every link in an order fixed by a seeded generator, so each load depends on
// the one before and the prefetchers cannot guess the next, and the links a walk from link 0
// visits, in order. Built once, on the first probe.
struct Ring {
  std::vector<std::uint32_t> next;
  std::vector<std::uint32_t> walked;
};

const Ring &ring() {
  static const Ring built = [] {
    std::vector<std::uint32_t> order(ring_size);
    for (std::uint32_t i = 0; i < ring_size; i++) order[i] = i;
    std::uint64_t state = 1;
    for (std::size_t i = ring_size - 1; i > 0; i--) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(order[i], order[(state >> 33) % (i + 1)]);
    }
    Ring made{std::vector<std::uint32_t>(ring_size), {}};
    for (std::size_t i = 0; i < ring_size; i++) made.next[order[i]] = order[(i + 1) % ring_size];
    for (std::uint32_t at = 0; made.walked.size() < ring_steps; at = made.next[at]) {
      made.walked.push_back(at);
    }
    return made;
  }();
  return built;
}

double time_ring_walk() {
  const Ring &links = ring();
  for (std::uint32_t at : links.walked) _mm_clflush(&links.next[at]);
  _mm_mfence();
  auto start = std::chrono::steady_clock::now();
  std::uint32_t at = 0;
  for (int i = 0; i < ring_steps; i++) at = links.next[at];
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

std::vector<int> probed_cpus(const std::vector<int> &candidates, int current, int turn) {
  if (candidates.size() <= most_probed_cpus) return candidates;
  std::vector<int> probed, others;
  for (int cpu : candidates) (cpu == current ? probed : others).push_back(cpu);
  std::size_t take = most_probed_cpus - probed.size();
  std::size_t first = static_cast<std::size_t>(turn) * take % others.size();
  for (std::size_t i = 0; i < take; i++) probed.push_back(others[(first + i) % others.size()]);
  std::sort(probed.begin(), probed.end());
  return probed;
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
