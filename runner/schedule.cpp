/*
 * Runs the built targets in warm-up passes, then in randomly ordered rounds, and keeps a record of
 * every run, disturbed ones included. After each round the widest hook judges all runs so far; its
 * number, the minimum round count and the time budget decide whether another round starts. Each
 * program's latest undisturbed time feeds both that decision and the progress estimate. A target
 * whose run fails leaves the active list, so later rounds cover fewer programs.
 */
#include "schedule.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace zel {
namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Scheduler {
 public:
  Scheduler(const std::vector<Target> &targets, Executor &executor,
            const ScheduleSettings &settings, const ScheduleHooks &hooks)
      : executor_(executor), settings_(settings), hooks_(hooks) {
    if (!hooks_.now) hooks_.now = steady_seconds;
    // active_ points into the caller's vector, which must stay alive and unchanged until run()
    // returns.
    for (const Target &target : targets) {
      if (target.built) active_.push_back(&target);
    }
  }

  ScheduleResult run() {
    started_ = hooks_.now();
    for (int pass = 0; pass < settings_.warmup; pass++) run_round(0, in_manifest_order());
    std::mt19937_64 random(settings_.seed);
    while (!active_.empty() && another_round()) {
      result_.rounds++;
      std::vector<size_t> order = round_order(active_.size(), random);
      run_round(result_.rounds, order);
      // Without a hook the width counts as 0, which meets any target of 0 or more, so the rounds
      // end at the minimum.
      result_.widest = hooks_.widest ? hooks_.widest(result_.runs) : 0;
    }
    result_.elapsed_s = hooks_.now() - started_;
    double measured = 0;
    // Warm-up and disturbed runs count too: 10 s elapsed over 4 runs of 2 s each gives 0.5 s of
    // overhead per run.
    for (const RunRecord &record : result_.runs) measured += record.measurement.wall_s;
    if (!result_.runs.empty())
      result_.overhead_s = (result_.elapsed_s - measured) / result_.runs.size();
    return std::move(result_);
  }

 private:
  std::vector<size_t> in_manifest_order() const {
    std::vector<size_t> order(active_.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    return order;
  }

  double round_estimate() const {
    double sum = 0;
    for (const Target *target : active_) {
      auto found = latest_wall_.find(target->program.name);
      sum += found == latest_wall_.end() ? 0 : found->second;
    }
    return sum;
  }

  bool another_round() const {
    if (result_.rounds < settings_.min_rounds) return true;
    if (result_.widest <= settings_.target_half_width) return false;
    // With 50 s gone, a round estimated at 12 s and a budget of 60 s, 62 > 60 and the rounds end.
    return hooks_.now() - started_ + round_estimate() <= settings_.budget_s;
  }

  // With 4 programs, an 8 s round, a minimum of 5 and one run done in round 2, this gives 8 × 3/4
  // + 3 × 8 = 30 s.
  double seconds_left(int round, size_t done) const {
    double round_time = round_estimate();
    double this_round = round_time * (active_.size() - done) / std::max<size_t>(active_.size(), 1);
    int rounds_to_minimum = std::max(0, settings_.min_rounds - std::max(round, 0));
    double left = this_round + rounds_to_minimum * round_time;
    // From the last minimum round on, a width above the target may use up the rest of the budget.
    if (round >= settings_.min_rounds && result_.widest > settings_.target_half_width) {
      left = std::max(left, settings_.budget_s - (hooks_.now() - started_));
    }
    return left;
  }

  void run_round(int round, const std::vector<size_t> &order) {
    std::vector<const Target *> failed;
    for (size_t position = 0; position < order.size(); position++) {
      const Target &target = *active_[order[position]];
      if (hooks_.progress) {
        hooks_.progress(Progress{round, static_cast<int>(position), static_cast<int>(order.size()),
                                 target.program.name, seconds_left(round, position),
                                 result_.widest});
      }
      RunRecord record = run_until_undisturbed(target, round, position);
      if (record.measurement.outcome != Outcome::ok) failed.push_back(&target);
      result_.runs.push_back(std::move(record));
    }
    // Dropped only after the loop, because order holds indexes into active_ that an earlier erase
    // would shift.
    std::erase_if(active_, [&](const Target *target) {
      return std::find(failed.begin(), failed.end(), target) != failed.end();
    });
  }

  // Runs the target until a run is not disturbed, keeping the disturbed ones; returns that run.
  RunRecord run_until_undisturbed(const Target &target, int round, size_t position) {
    for (;;) {
      RunRecord record{target.program.name, round, static_cast<int>(position),
                       executor_.run(target)};
      if (record.measurement.runner_stopped) record.repeated = RepeatReason::runner_stopped;
      if (record.repeated == RepeatReason::none) {
        latest_wall_[target.program.name] = record.measurement.wall_s;
        return record;
      }
      // Stored before its repeat, so the records stay in time order; its time never reaches the
      // estimates.
      result_.runs.push_back(std::move(record));
    }
  }

  Executor &executor_;
  ScheduleSettings settings_;
  ScheduleHooks hooks_;
  std::vector<const Target *> active_;
  std::map<std::string, double> latest_wall_;
  ScheduleResult result_;
  double started_ = 0;
};

}  // namespace

Measurement ProcessExecutor::run(const Target &target) {
  return run_program(target.executable, target.program.expected, timeout_s_);
}

// Swaps each place, from the last down to the second, with one drawn from those up to and
// including it.
std::vector<size_t> round_order(size_t count, std::mt19937_64 &random) {
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; i++) order[i] = i;
  // The generator's output is fixed by the standard, unlike std::shuffle's use of it, so a
  // recorded seed gives the same orders with any standard library.
  for (size_t i = count; i > 1; i--) std::swap(order[i - 1], order[random() % i]);
  return order;
}

ScheduleResult run_schedule(const std::vector<Target> &targets, Executor &executor,
                            const ScheduleSettings &settings, const ScheduleHooks &hooks) {
  return Scheduler(targets, executor, settings, hooks).run();
}

}  // namespace zel
