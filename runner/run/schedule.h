// The order of runs: untimed warm-up runs, then rounds until the ratios are tight enough or the
// time budget is spent. The first rounds run every selected program; later ones only the programs
// whose ratios still want rounds, so the budget goes where the noise is. The first rounds shrink
// on a slow machine, to leave time for those. Within a round the
// programs of one workload run next to each other, since a slow spell of the machine then hits
// both sides of their ratios, and each such block may move to the CPU that is fastest just before
// it. With a second build to run against, each program's two sides run back to back within its
// workload's block, on the same CPU. Every order is drawn from a recorded seed. Running is
// delegated to an executor so tests can script the times.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "defaults.h"
#include "pinning.h"
#include "run_record.h"
#include "selected_program.h"

namespace zel {

// The CPU a block of runs was moved to, and the time the probes that chose it took.
struct CpuChoice {
  int cpu = -1;  // -1: none of the followed CPUs is left, and the runs stop
  double probing_s = 0;
};

class Executor {
 public:
  virtual ~Executor() = default;
  virtual Measurement run(const SelectedProgram &selected) = 0;
  // The state probe's time, taken just before the selected program's run; none where runs are
  // counted rather than timed, as a count does not depend on the machine's state.
  virtual std::optional<double> probe(const SelectedProgram &) { return std::nullopt; }
  // Just before each workload's block of runs: an executor that follows the fast CPU moves the
  // runs to the CPU a probe finds fastest now, or says no CPU is left; none from one that does
  // not follow.
  virtual std::optional<CpuChoice> follow_fast_cpu() { return std::nullopt; }
  // The CPU the selected program's run is pinned to; none when it is not pinned.
  virtual std::optional<int> cpu(const SelectedProgram &) { return std::nullopt; }
};

// Runs the programs where the choice puts them: on its CPU, anywhere, or following the fastest
// of its followed CPUs from block to block. A followed CPU the runner can no longer move to is
// withdrawn: the runner follows the others and keeps what ran.
class ProcessExecutor : public Executor {
 public:
  ProcessExecutor(double timeout_s, const PinChoice &pinning)
      : timeout_s_(timeout_s),
        cpu_(pinning.cpu),
        following_(pinning.followed.size() >= 2),
        followed_(pinning.followed) {}
  Measurement run(const SelectedProgram &selected) override;
  std::optional<double> probe(const SelectedProgram &selected) override;
  std::optional<CpuChoice> follow_fast_cpu() override;
  std::optional<int> cpu(const SelectedProgram &) override;

  // Per withdrawn CPU, the blocks chosen before the runner found it withdrawn.
  const std::map<int, int> &withdrawn() const { return withdrawn_; }

 private:
  // Per followed CPU, the share of its time since the last choice that processes other than the
  // runner and its programs used; none before the first choice.
  std::map<int, double> others_share();

  double timeout_s_;
  int cpu_;  // -1: not pinned
  bool following_;
  std::vector<int> followed_;  // those still allowed
  std::map<int, int> withdrawn_;
  int choices_ = 0;
  std::map<int, CpuTicks> ticks_;  // at the last choice
  double own_cpu_s_ = 0;           // the runner's and its reaped programs' CPU time then
};

// The share of the budget the minimum rounds may take when they shrink (fewest_min_rounds): the
// rest is left to the rounds of the ratios still short of the target.
constexpr double min_rounds_budget_share = 0.5;

struct ScheduleSettings {
  int warmup = defaults::warmup;          // untimed runs per program before the rounds
  int min_rounds = defaults::min_rounds;  // rounds of every program
  // Where min_rounds would take more than min_rounds_budget_share of the budget by the first time
  // estimates of every program, the minimum shrinks to the rounds that fit, but never below this
  // (the fewest rounds that make an estimate, as the caller's judge says); at min_rounds or above,
  // min_rounds run whatever the budget.
  int fewest_min_rounds = defaults::min_rounds;
  // Past the minimum, no round starts when its estimated end lies beyond this.
  double budget_s = defaults::budget_s;
  double target_half_width = defaults::precision_percent / 100;
  std::uint64_t seed = 0;
  // Past the minimum, every this many rounds one runs every program, as the first rounds do,
  // while some ratio still wants rounds; 0 for none. A ratio that reached its target in a quiet
  // stretch would otherwise rest on that stretch alone, which may lie a few percent from the rest
  // of the run: with the sweeps its rounds span the whole run, and its batches see the difference.
  // With a second build there are none: both sides of a pair run back to back, so a stretch moves
  // them alike.
  int sweep_every = 0;
};

struct Progress {
  int round = 0;  // 0 while warming up
  int done = 0;   // runs finished in this round (or warm-up)
  int total = 0;
  std::string program;  // the one running now
  double seconds_left = 0;
  double widest = 0;  // the widest relative interval so far
};

// What the runs so far say of the ratios: the widest relative half-width, and the programs that
// still want rounds, which the next round past the minimum runs; none wanted ends the rounds.
struct Precision {
  double widest = 0;
  std::vector<std::string> wanted;
};

struct ScheduleHooks {
  std::function<Precision(const std::vector<RunRecord> &)> precision{};
  std::function<void(const Progress &)> progress{};
  std::function<double()> now{};  // seconds on a monotonic clock
};

struct ScheduleResult {
  std::vector<RunRecord> runs;
  int rounds = 0;
  int min_rounds = 0;  // the minimum the rounds kept, shrunk or not
  double elapsed_s = 0;
  double overhead_s = 0;         // time spent outside the measured runs and their probes, per run
  std::map<int, int> blocks_on;  // following the fast CPU: per CPU, the blocks that ran on it
  double choosing_s = 0;         // following: the time of the probes that chose the CPUs
  bool no_cpu_left = false;      // following: no followed CPU was left, and the runs stopped
};

// The programs grouped by workload, the workloads in the order of their first program.
std::vector<std::vector<const SelectedProgram *>> workload_blocks(
    const std::vector<const SelectedProgram *> &programs);

// A workload's block grouped by program: a program's two sides together with --against, else each
// program alone, the groups in the order of their first member.
std::vector<std::vector<const SelectedProgram *>> program_pairs(
    const std::vector<const SelectedProgram *> &block);

// The order of one round over the given programs: their workloads in a random order, within each
// workload its programs in a random order and a program's two sides back to back, in a random
// order, all drawn from the generator.
std::vector<const SelectedProgram *> round_order(
    const std::vector<const SelectedProgram *> &programs, std::mt19937_64 &random);

// How often a run the runner's own troubles disturbed is run again in its place at most.
constexpr int max_repeats = 3;

// Runs the built selected programs, each run just after the executor's probe of the machine's state
// and each workload's block of runs (in warm-up too, whose blocks keep the manifest's order) after
// the executor's choice of CPU, if any; when that choice finds no CPU left, the runs stop there. A
// program whose run fails is not run again; a run the runner's own troubles disturbed is kept,
// marked, and run again in the same place, up to max_repeats times and, past the minimum rounds,
// only while the repeat would end within the budget; the last disturbed run of a place given up is
// marked so. Past the minimum rounds only the programs the precision hook wants run (none without
// a hook), but for the sweep rounds, which run every program while the hook wants some (none
// with a second build). With a target of 0 every program runs in every round until the budget is
// spent, those of no ratio too.
ScheduleResult run_schedule(const std::vector<SelectedProgram> &selection, Executor &executor,
                            const ScheduleSettings &settings, const ScheduleHooks &hooks);

}  // namespace zel
