// Choosing the CPU the programs run on. On some machines one CPU runs the same work markedly
// slower than another, which makes unpinned samples bimodal and intervals wide; a short
// fixed-work probe on each allowed CPU, before the rounds, finds such machines. A shorter run of
// the same work before every timed run records the state the machine was in.
#pragma once

#include <string>
#include <vector>

namespace zel {

struct CpuProbe {
  int cpu = 0;
  std::vector<double> times;  // one per pass; each pass visits every CPU once
};

struct PinChoice {
  int cpu = -1;        // -1: not pinned
  std::string reason;  // one line for the report
};

// CPUs differ when the slowest probe median exceeds the fastest by more than this fraction.
constexpr double cpus_differ_above = 0.03;

// Pure: the CPU with the lowest median, whenever there are two or more. Unpinned, a program can
// move between CPUs of different speed within a run, which made the samples bimodal even when
// the probe found the CPUs alike. The reason says whether the CPUs differ (by more than
// cpus_differ_above, the fastest winning every pass but at most one) and gives the medians.
PinChoice choose_cpu(const std::vector<CpuProbe> &probes);

// The time of a fixed chain of dependent integer steps on the CPU the caller runs on. It touches
// no memory, so only the CPU's speed shows, and it leaves the caches as the next program would
// find them.
double time_cpu_kernel(int steps);

// The machine's state just before a timed run: the kernel for about 2 ms on the runner's CPU,
// which the program it starts inherits when the runner is pinned. Unpinned, it is the state of
// whichever CPU the runner happened to be on.
double time_state_probe();

// Runs the probe on every CPU the runner may use, alternating between them, and leaves the
// runner's affinity as it found it. One CPU or none gives no probes.
std::vector<CpuProbe> probe_cpus();

// Restricts the runner, and so every program it starts, to one CPU; false when it cannot.
bool pin_to(int cpu);

}  // namespace zel
