#include "schedule.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "pinning.h"

namespace zel {
namespace {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Scheduler {
 public:
  Scheduler(const std::vector<SelectedProgram> &selection, Executor &executor,
            const ScheduleSettings &settings, const ScheduleHooks &hooks)
      : executor_(executor), settings_(settings), hooks_(hooks), min_rounds_(settings.min_rounds) {
    if (!hooks_.now) hooks_.now = steady_seconds;
    for (const SelectedProgram &selected : selection) {
      if (selected.built) active_.push_back(&selected);
      if (selected.side == Side::against) settings_.sweep_every = 0;
    }
  }

  ScheduleResult run() {
    started_ = hooks_.now();
    for (int pass = 0; pass < settings_.warmup && !result_.no_cpu_left; pass++) {
      run_round(0, warm_up_order());
    }
    fit_minimum();
    std::mt19937_64 random(settings_.seed);
    for (std::vector<const SelectedProgram *> next = active_; another_round(next);
         next = next_round()) {
      result_.rounds++;
      run_round(result_.rounds, round_order(next, random));
      fit_minimum();
      precision_ = hooks_.precision ? hooks_.precision(result_.runs) : Precision{};
    }
    result_.min_rounds = min_rounds_;
    result_.elapsed_s = hooks_.now() - started_;
    double measured = 0;
    for (const RunRecord &record : result_.runs) {
      measured += record.measurement.wall_s + record.probe_s.value_or(0);
    }
    if (!result_.runs.empty())
      result_.overhead_s =
          (result_.elapsed_s - measured - result_.choosing_s) / result_.runs.size();
    return std::move(result_);
  }

 private:
  // Each program once, a workload's programs side by side as in the rounds and a program's two
  // sides back to back, in manifest order.
  std::vector<const SelectedProgram *> warm_up_order() const {
    std::vector<const SelectedProgram *> order;
    for (const auto &block : workload_blocks(active_)) {
      for (const auto &pair : program_pairs(block)) {
        order.insert(order.end(), pair.begin(), pair.end());
      }
    }
    return order;
  }

  // Once every program has a time, the minimum shrinks to the rounds that fit their share of the
  // budget, within fewest_min_rounds and min_rounds; it is fitted once, before the rounds where
  // there was a warm-up, else after the first round.
  void fit_minimum() {
    if (minimum_fitted_ || settings_.fewest_min_rounds >= settings_.min_rounds) return;
    for (const SelectedProgram *selected : active_) {
      if (!latest_wall_.count(wall_key(*selected))) return;
    }
    minimum_fitted_ = true;
    double round_s = round_estimate(active_);
    if (!(round_s > 0)) return;
    double fitting = std::floor(min_rounds_budget_share * settings_.budget_s / round_s);
    double fewest = settings_.fewest_min_rounds, most = settings_.min_rounds;
    min_rounds_ = static_cast<int>(std::clamp(fitting, fewest, most));
  }

  // Past the minimum, the programs the precision hook wants, or all of them in a sweep round while
  // it wants some; all of them before it, or with a target of 0.
  std::vector<const SelectedProgram *> next_round() const {
    if (result_.rounds < min_rounds_ || settings_.target_half_width <= 0) return active_;
    const int past_minimum = result_.rounds + 1 - min_rounds_;
    if (settings_.sweep_every > 0 && past_minimum % settings_.sweep_every == 0 &&
        !precision_.wanted.empty()) {
      return active_;
    }
    std::vector<const SelectedProgram *> wanted;
    for (const SelectedProgram *selected : active_) {
      const std::vector<std::string> &names = precision_.wanted;
      if (std::find(names.begin(), names.end(), selected->program.name) != names.end()) {
        wanted.push_back(selected);
      }
    }
    return wanted;
  }

  double round_estimate(const std::vector<const SelectedProgram *> &round) const {
    double sum = 0;
    for (const SelectedProgram *selected : round) {
      auto found = latest_wall_.find(wall_key(*selected));
      sum += found == latest_wall_.end() ? 0 : found->second;
    }
    return sum;
  }

  bool another_round(const std::vector<const SelectedProgram *> &next) const {
    if (next.empty() || result_.no_cpu_left) return false;
    if (result_.rounds < min_rounds_) return true;
    return hooks_.now() - started_ + round_estimate(next) <= settings_.budget_s;
  }

  double seconds_left(int round, const std::vector<const SelectedProgram *> &order,
                      size_t done) const {
    double this_round =
        round_estimate(order) * (order.size() - done) / std::max<size_t>(order.size(), 1);
    int rounds_to_minimum = std::max(0, min_rounds_ - std::max(round, 0));
    double left = this_round + rounds_to_minimum * round_estimate(active_);
    bool more_wanted = settings_.target_half_width <= 0 || !precision_.wanted.empty();
    if (round >= min_rounds_ && more_wanted) {
      left = std::max(left, settings_.budget_s - (hooks_.now() - started_));
    }
    return left;
  }

  // A program whose run fails on either side is run no more on both: its pair is broken.
  void run_round(int round, const std::vector<const SelectedProgram *> &order) {
    std::vector<std::string> failed;
    for (size_t position = 0; position < order.size(); position++) {
      const SelectedProgram &selected = *order[position];
      if ((position == 0 || order[position - 1]->program.workload != selected.program.workload) &&
          !follow_fast_cpu()) {
        break;
      }
      if (hooks_.progress) {
        hooks_.progress(Progress{round, static_cast<int>(position), static_cast<int>(order.size()),
                                 selected.program.name, seconds_left(round, order, position),
                                 precision_.widest});
      }
      RunRecord record = run_until_undisturbed(selected, round, position);
      // A disturbed run's failure may be the runner's doing.
      if (record.repeated == RepeatReason::none && record.measurement.outcome != Outcome::ok) {
        failed.push_back(selected.program.name);
      }
      result_.runs.push_back(std::move(record));
    }
    std::erase_if(active_, [&](const SelectedProgram *selected) {
      return std::find(failed.begin(), failed.end(), selected->program.name) != failed.end();
    });
  }

  // Whether the block may run: not when the executor found no CPU left to follow.
  bool follow_fast_cpu() {
    std::optional<CpuChoice> choice = executor_.follow_fast_cpu();
    if (!choice) return true;
    result_.choosing_s += choice->probing_s;
    if (choice->cpu < 0) {
      result_.no_cpu_left = true;
      return false;
    }
    result_.blocks_on[choice->cpu]++;
    return true;
  }

  // Whether a disturbed run may be run again: not past max_repeats, nor, past the minimum
  // rounds, beyond the budget.
  bool may_repeat(int repeats, int round, double wall_s) const {
    if (repeats >= max_repeats) return false;
    return round <= min_rounds_ || hooks_.now() - started_ + wall_s <= settings_.budget_s;
  }

  // Runs the selected program until a run is not disturbed or may not be repeated, keeping the
  // disturbed ones; returns the last.
  RunRecord run_until_undisturbed(const SelectedProgram &selected, int round, size_t position) {
    for (int repeats = 0;; repeats++) {
      std::optional<double> probe_s = executor_.probe(selected);
      RunRecord record{selected.program.name, round, static_cast<int>(position),
                       executor_.run(selected)};
      record.probe_s = probe_s;
      record.cpu = executor_.cpu(selected);
      record.side = selected.side;
      // A disturbed run's time is too long, if anything: an estimate on the safe side.
      latest_wall_[wall_key(selected)] = record.measurement.wall_s;
      if (!record.measurement.runner_stopped) return record;
      if (!may_repeat(repeats, round, record.measurement.wall_s)) {
        record.repeated = RepeatReason::given_up;
        return record;
      }
      record.repeated = RepeatReason::runner_stopped;
      result_.runs.push_back(std::move(record));
    }
  }

  Executor &executor_;
  ScheduleSettings settings_;
  ScheduleHooks hooks_;
  std::vector<const SelectedProgram *> active_;
  // Each side of a program has its own time.
  static std::pair<std::string, Side> wall_key(const SelectedProgram &selected) {
    return {selected.program.name, selected.side};
  }
  std::map<std::pair<std::string, Side>, double> latest_wall_;
  int min_rounds_;
  bool minimum_fitted_ = false;
  Precision precision_{std::numeric_limits<double>::infinity(), {}};
  ScheduleResult result_;
  double started_ = 0;
};

}  // namespace

Measurement ProcessExecutor::run(const SelectedProgram &selected) {
  return run_program(selected.executable, selected.program.expected, timeout_s_);
}

std::optional<double> ProcessExecutor::probe(const SelectedProgram &) {
  return time_state_probe();
}

// The CPU time of the runner and of every program it reaped, user and system.
double own_cpu_seconds() {
  double seconds = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    seconds += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
  }
  return seconds;
}

std::string proc_stat_text() {
  std::ifstream file("/proc/stat");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::map<int, double> ProcessExecutor::others_share() {
  std::map<int, CpuTicks> now = cpu_ticks_from(proc_stat_text());
  double own_cpu_s = own_cpu_seconds();
  double own_ticks = (own_cpu_s - own_cpu_s_) * static_cast<double>(sysconf(_SC_CLK_TCK));
  std::map<int, double> shares;
  for (int cpu : followed_) {
    auto before = ticks_.find(cpu), after = now.find(cpu);
    if (before == ticks_.end() || after == now.end()) continue;
    double total = static_cast<double>(after->second.total - before->second.total);
    double others = static_cast<double>(after->second.busy - before->second.busy);
    // Pinned there, the runner and its programs used that CPU alone.
    if (cpu == cpu_) others -= own_ticks;
    shares[cpu] = total > 0 ? std::clamp(others / total, 0.0, 1.0) : 0;
  }
  ticks_ = std::move(now);
  own_cpu_s_ = own_cpu_s;
  return shares;
}

std::optional<CpuChoice> ProcessExecutor::follow_fast_cpu() {
  if (!following_) return std::nullopt;
  double started = steady_seconds();
  std::map<int, double> shares = others_share();
  // A CPU the runner cannot be pinned to is one it may no longer use: it leaves the followed
  // ones, and the choice is made again among the rest.
  auto withdraw = [&](int cpu) {
    std::erase(followed_, cpu);
    shares.erase(cpu);
    withdrawn_[cpu] = choices_;
  };
  while (!followed_.empty()) {
    std::vector<int> candidates =
        probed_cpus(shares.empty() ? followed_ : least_shared_cpus(shares), cpu_, choices_);
    std::vector<CpuProbe> probes = probe_cpus(candidates, choosing_passes);
    for (int cpu : candidates) {
      if (std::none_of(probes.begin(), probes.end(),
                       [&](const CpuProbe &probe) { return probe.cpu == cpu; })) {
        withdraw(cpu);
      }
    }
    int fastest = fastest_cpu(probes);
    if (fastest >= 0 && pin_to(fastest)) {
      cpu_ = fastest;
      choices_++;
      return CpuChoice{fastest, steady_seconds() - started};
    }
    if (fastest >= 0) withdraw(fastest);
  }
  cpu_ = -1;
  return CpuChoice{-1, steady_seconds() - started};
}

std::optional<int> ProcessExecutor::cpu(const SelectedProgram &) {
  if (cpu_ < 0) return std::nullopt;
  return cpu_;
}

namespace {

// The selected programs grouped by what key gives each, the groups in the order of their first
// member.
template <typename Key>
std::vector<std::vector<const SelectedProgram *>> grouped_in_order(
    const std::vector<const SelectedProgram *> &selection, Key key) {
  std::vector<std::vector<const SelectedProgram *>> groups;
  for (const SelectedProgram *selected : selection) {
    auto same = std::find_if(groups.begin(), groups.end(), [&](const auto &group) {
      return key(*group.front()) == key(*selected);
    });
    if (same == groups.end()) {
      groups.push_back({selected});
    } else {
      same->push_back(selected);
    }
  }
  return groups;
}

}  // namespace

std::vector<std::vector<const SelectedProgram *>> workload_blocks(
    const std::vector<const SelectedProgram *> &programs) {
  return grouped_in_order(
      programs, [](const SelectedProgram &selected) { return selected.program.workload; });
}

std::vector<std::vector<const SelectedProgram *>> program_pairs(
    const std::vector<const SelectedProgram *> &block) {
  return grouped_in_order(block,
                          [](const SelectedProgram &selected) { return selected.program.name; });
}

std::vector<const SelectedProgram *> round_order(
    const std::vector<const SelectedProgram *> &programs, std::mt19937_64 &random) {
  // The generator's output is fixed by the standard, unlike std::shuffle's use of it, so a
  // recorded seed gives the same orders with any standard library.
  auto shuffle = [&](auto &items) {
    for (size_t i = items.size(); i > 1; i--) std::swap(items[i - 1], items[random() % i]);
  };
  std::vector<std::vector<const SelectedProgram *>> blocks = workload_blocks(programs);
  shuffle(blocks);
  std::vector<const SelectedProgram *> order;
  // A program alone is a pair of one, whose shuffle draws nothing: without a second build the
  // orders are those of shuffling each block's programs.
  for (auto &block : blocks) {
    std::vector<std::vector<const SelectedProgram *>> pairs = program_pairs(block);
    shuffle(pairs);
    for (auto &pair : pairs) {
      shuffle(pair);
      order.insert(order.end(), pair.begin(), pair.end());
    }
  }
  return order;
}

ScheduleResult run_schedule(const std::vector<SelectedProgram> &selection, Executor &executor,
                            const ScheduleSettings &settings, const ScheduleHooks &hooks) {
  return Scheduler(selection, executor, settings, hooks).run();
}

}  // namespace zel
