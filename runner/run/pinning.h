// Choosing the CPU the programs run on. The machine's CPUs change speed nearly independently, in
// spells of seconds, so the runner follows the fast one: before each workload's block of runs it
// times a short fixed-work probe on every CPU it may use and moves itself, and so the programs it
// starts, to the fastest. The same probe, just before every timed run, records the state the
// machine was in.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zel {

struct CpuProbe {
  int cpu = 0;
  std::vector<double> times;  // one per pass; each pass visits every CPU once
};

// Why the runs went where they did.
enum class PinReason {
  counted,    // not pinned: instruction counts do not depend on the CPU
  pin_none,   // not pinned, as --pin none asked
  pin_cpu,    // pinned to the CPU --pin named
  one_cpu,    // not pinned: the runner may use one CPU only
  following,  // each block of runs pinned to the CPU a probe found fastest just before it
};

// Where the runs went: one CPU, anywhere, or each block to the CPU a probe found fastest then.
struct PinChoice {
  int cpu = -1;                    // the CPU every run was pinned to; -1: none
  std::vector<int> followed{};     // the CPUs the runner followed the fastest of; empty: none
  std::map<int, int> blocks_on{};  // following: per CPU, the blocks of runs that ran on it
  // Following: per followed CPU the runner may no longer use (a smaller cpuset, a CPU taken
  // offline), the blocks that had started when it found so.
  std::map<int, int> withdrawn{};
  bool no_cpu_left = false;  // following: every followed CPU was withdrawn; the runs stopped
  double choosing_s = 0;     // following: the time of the probes that chose
  PinReason reason = PinReason::pin_none;
};

// What a CPU did since boot, in clock ticks, as /proc/stat counts it: busy is every tick not
// idle or waiting for input and output, the ticks the hypervisor took for others included.
struct CpuTicks {
  unsigned long long busy = 0;
  unsigned long long total = 0;
};

// Pure: each CPU's ticks from the text of /proc/stat; lines it cannot read are left out.
std::map<int, CpuTicks> cpu_ticks_from(const std::string &proc_stat);

// A CPU that other processes used this much more of than of the least used one is not probed: a
// short probe on a CPU shared with a busy process gets the CPU to itself for a while and looks
// fast, while a program of a hundred milliseconds gets half of it.
constexpr double shared_margin = 0.2;

// Pure: the CPUs whose share of time used by others (0 to 1) lies within shared_margin of the
// lowest share, in ascending order.
std::vector<int> least_shared_cpus(const std::map<int, double> &others_share);

// The probes each CPU gets before a block, alternating between the CPUs.
constexpr int choosing_passes = 2;

// The most CPUs probed before a block. Probing every one of 15 quiet CPUs before every block took
// a tenth of a run's time; a few find a fast one nearly as often where most are fast, and the rest
// of the time goes to rounds.
constexpr std::size_t most_probed_cpus = 4;

// Pure: the candidates (ascending) probed before a block, at most most_probed_cpus of them: the
// CPU the last block ran on while it is a candidate, as it was the fastest then, and the others in
// turn, the turn-th choice taking the next ones after those the one before took, so that every
// candidate is probed now and then.
std::vector<int> probed_cpus(const std::vector<int> &candidates, int current, int turn);

// Pure: the CPU with the lowest probe time, the earlier one on a tie; -1 without probes.
int fastest_cpu(const std::vector<CpuProbe> &probes);

// The time of a fixed piece of work, about 2 ms, on the CPU the caller runs on: the machine's
// state just before a timed run, on the runner's CPU, which the program it starts inherits when
// the runner is pinned (unpinned, whichever CPU the runner happened to be on). Its parts keep
// the core's execution units busy, make deep recursive calls and walk memory, as the programs'
// times answer a neighbour on the core as well as one on the memory bus. Each part starts from
// the same cache state whatever ran before it.
double time_state_probe();

// Names the probe's design: probe times, and so fast levels, compare only within one design.
inline constexpr const char *state_probe_design = "probe: chains, calls, walk from memory";

// The CPUs the runner may use, in ascending order.
std::vector<int> allowed_cpus();

// The state probe on each of the CPUs, passes times, alternating between them. It leaves the
// runner on the last CPU it probed.
std::vector<CpuProbe> probe_cpus(const std::vector<int> &cpus, int passes);

// Restricts the runner, and so every program it starts, to one CPU; false when it cannot, as
// for a CPU the runner may no longer use.
bool pin_to(int cpu);

}  // namespace zel
