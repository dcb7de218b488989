// Running one program: started in its own process group, in a PID namespace of its own where
// permitted, its output captured, its times and peak memory taken from the kernel's accounting,
// its outcome classified. Whatever the program starts is found through the process tree, not its
// group: in a namespace, every process of the run descends from the namespace's init, which
// reaps its orphans; without, the runner is the subreaper of every process the run leaves, so
// each one comes back to it as a child, whichever group it moved to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outcome.h"

namespace zel {

// The instructions of one part of a counted program (parts.tsv).
struct PartCount {
  std::string part;
  std::uint64_t instructions = 0;

  bool operator==(const PartCount &) const = default;
};

struct Measurement {
  Outcome outcome = Outcome::ok;
  int code = 0;       // the exit status, the signal number or the spawn error number
  double wall_s = 0;  // monotonic clock, from just before the program's spawn to its reap
  double user_s = 0;
  double system_s = 0;
  // The program's peak resident set size; none for a counted run, whose process is valgrind,
  // whose own peak says nothing of the program's.
  std::optional<long> peak_kib;
  std::string out;    // what the program printed, cut at capture_limit
  std::string err;
  bool out_cut = false;         // stdout went past capture_limit: a cut output is never correct
  bool runner_stopped = false;  // the runner was stopped or continued while the program ran
  // Executed instructions as cachegrind counts them: only runs under it have them.
  std::optional<std::uint64_t> instructions;
  // Those instructions by part, in the part table's order, "other" last; they add up to the count.
  std::vector<PartCount> parts;
  // What the processor's counters saw in a timed run, where the machine offers them.
  std::optional<std::uint64_t> cycles, retired_instructions;
};

// Output beyond this is dropped: a correct program prints one short line.
constexpr size_t capture_limit = 64 * 1024;

// Where a program starts: with the runner's environment and working folder, and argv[0]
// searched in PATH when it has no slash; or, for a count that must not depend on who runs it,
// with an empty environment in the root folder (argv[0] then a path).
enum class Surroundings { inherited, clean };

// Starts argv[0] and waits for it for at most timeout_s, killing it and everything it started
// when the time is up. The run ends when the program exits: whatever it left running then is
// killed. The program dies with the runner, even of SIGKILL (a parent-death signal), and so does
// all it started where the run has a PID namespace. No wait
// lasts for ever: a process that ignores SIGKILL (stuck in the kernel) is given up after
// reap_limit_s. Never throws for the program's sake.
// Whether a run has a PID namespace of its own: wherever the kernel permits it, as the runner
// runs, or never, as where it does not.
enum class PidNamespace { where_permitted, never };

Measurement spawn_and_wait(const std::vector<std::string> &argv, double timeout_s,
                           Surroundings surroundings = Surroundings::inherited,
                           PidNamespace pid_namespace = PidNamespace::where_permitted);

// Whether each program runs in a PID namespace of its own, whose init dies with the runner and
// takes every process of the namespace with it, so that nothing a run started outlives a runner
// killed by SIGKILL. Root may; a container may forbid it. Where it is not permitted, processes
// the program started and that outlive it escape a SIGKILL of the runner. Probed once.
bool pid_namespaces_permitted();

// How long the runner waits for killed processes to go.
constexpr double reap_limit_s = 5;

// Kills the running program and everything it started; async-signal-safe, for an interrupted
// runner.
void kill_running_program();

// Installs the handlers that stop and continue the running program and all it started with the
// runner (job control stops only the runner, as the program has a group of its own) and mark its
// run as disturbed.
void pass_stops_to_running_program();

// Runs the executable and classifies the run against the expected result line.
Measurement run_program(const std::string &executable, const std::string &expected_line,
                        double timeout_s);

// The class of a finished run: ok when it exited 0 with exactly the expected line on stdout
// and nothing on stderr.
Outcome classify(const Measurement &measurement, const std::string &expected_line);

}  // namespace zel
