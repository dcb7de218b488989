// zelbench: runs the suite's programs and reports how each build compares with its reference.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>

#include "analysis.h"
#include "cachegrind.h"
#include "compare.h"
#include "environment.h"
#include "history.h"
#include "hardware_counters.h"
#include "machine_state_file.h"
#include "options.h"
#include "pinning.h"
#include "output_folder.h"
#include "report.h"
#include "runs_file.h"
#include "report_figures.h"
#include "report_lines.h"
#include "result_files.h"
#include "selection.h"
#include "text.h"

namespace zel {
namespace {

// A line of the runner's own on stderr: what it quotes of outside text (a path, a file's field)
// cannot act on a terminal or break the line.
void say(const std::string &line) {
  std::cerr << "zelbench: " << text::controls_escaped(line) << "\n";
}

std::string own_folder() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "." : self.parent_path().string();
}

// The baseline's runs, which must have measured what this run measures.
std::vector<RunRecord> read_baseline(const std::string &baseline, Metric metric) {
  std::error_code ignored;  // a path that cannot be examined fails as a file below
  std::string path =
      std::filesystem::is_directory(baseline, ignored) ? baseline + "/" + runs_file : baseline;
  std::vector<RunRecord> runs;
  try {
    runs = current_side(read_runs_csv(path));
  } catch (const std::runtime_error &error) {
    throw InputError(std::string("baseline: ") + error.what());
  }
  if (metric_of(runs) != metric) {
    throw InputError("baseline: " + path + " measured " + metric_name(metric_of(runs)) +
                     ", this run measures " + metric_name(metric) + " (--metric)");
  }
  return runs;
}

// --pin decides where it is given; otherwise, given two CPUs or more, the runner follows the
// fastest of them from block to block (see measure).
PinChoice pin(const Options &options) {
  if (options.metric == Metric::instructions) return PinChoice{.reason = PinReason::counted};
  if (options.pin_none) return PinChoice{.reason = PinReason::pin_none};
  if (options.pin_cpu) {
    if (!pin_to(*options.pin_cpu)) {
      throw InputError("--pin: cannot run on CPU " + std::to_string(*options.pin_cpu));
    }
    return PinChoice{.cpu = *options.pin_cpu, .reason = PinReason::pin_cpu};
  }
  std::vector<int> cpus = allowed_cpus();
  if (cpus.size() < 2) return PinChoice{.reason = PinReason::one_cpu};
  return PinChoice{.followed = cpus, .reason = PinReason::following};
}

void list(const std::vector<SelectedProgram> &selection) {
  for (const SelectedProgram &selected : selection) {
    std::cout << selected.program.name << "\t" << selected.program.workload << "\t"
              << selected.program.mode << "\t" << (selected.built ? "built" : "not built")
              << (selected.added ? "\tadded" : "") << "\n";
  }
}

// One line on a terminal, redrawn in place; elsewhere one line per round.
class ProgressLine {
 public:
  ProgressLine() : terminal_(isatty(2)) {}

  void show(const Progress &progress) {
    if (!terminal_ && progress.done != 0) return;
    std::string line = progress.round == 0 ? "warm-up" : "round " + std::to_string(progress.round);
    line += "  " + std::to_string(progress.done) + "/" + std::to_string(progress.total) + "  " +
            progress.program + "  ~" + format::fixed(progress.seconds_left, 0) + " s left";
    if (std::isfinite(progress.widest) && progress.widest > 0 && progress.round > 1) {
      line += "  widest ±" + format::fixed(progress.widest * 100, 1) + "%";
    }
    std::cerr << (terminal_ ? "\r\033[K" + line : line + "\n") << std::flush;
  }

  void clear() const {
    if (terminal_) std::cerr << "\r\033[K" << std::flush;
  }

 private:
  bool terminal_;
};

// The programs run in process groups of their own, out of reach of the terminal's signals: a
// signal that ends the runner ends them first, and removes what the run left half-done, then
// ends the runner as it would have without the handler. SIGKILL cannot be caught: the program
// dies of it with the runner through its parent-death signal.
void stop_running_program(int signal_number) {
  kill_running_program();
  remove_counting_scratch();
  remove_unfinished_output();
  std::signal(signal_number, SIG_DFL);
  sigset_t caught;
  sigemptyset(&caught);
  sigaddset(&caught, signal_number);
  sigprocmask(SIG_UNBLOCK, &caught, nullptr);
  std::raise(signal_number);
}

// Every signal whose default action ends the process, less the faults of the runner's own code
// (a fault re-raised from a handler would only repeat) and the two the runner ignores, which only
// say that a write failed: SIGPIPE (a reader that went away) and SIGXFSZ (a file past the size
// limit). Ignored, they leave the write to fail, named as such, and the other files are still
// written.
constexpr int ending_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGVTALRM, SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR,  SIGXCPU};

// The handler runs with every signal blocked, so a second signal waits until the first has
// done its work and ended the runner. A signal ignored when the runner started (nohup's SIGHUP, a
// shell's trap '' XFSZ) stays ignored, as whoever started the runner asked.
void end_runs_with_the_runner() {
  struct sigaction action {};
  action.sa_handler = stop_running_program;
  sigfillset(&action.sa_mask);
  auto install = [&](int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, nullptr);
  };
  for (int signal_number : ending_signals) install(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++) {
    install(signal_number);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<Program> read_programs(const std::string &path, const ModeTable &modes) {
  std::vector<Program> programs = read_manifest(path, modes);
  for (const std::string &warning : manifest_warnings(path, programs)) {
    say("warning: " + warning);
  }
  return programs;
}

// The second build's side: its selection from BIN_DIR, of which one at least must be built, and
// both folders with their commits.
Against against_side(const std::vector<Program> &programs, const Options &options,
                     const std::string &bin_dir) {
  Against against;
  against.current_folder = bin_dir;
  against.folder = *options.against;
  against.selection = select_programs(programs, options.filters, against.folder);
  for (SelectedProgram &selected : against.selection) selected.side = Side::against;
  require_something_built(against.selection, against.folder);
  against.current_commit = short_commit(bin_dir);
  against.commit = short_commit(against.folder);
  return against;
}

// The folder a path names, links resolved as far as they lie, with no trailing separator.
std::filesystem::path folder_named(const std::string &path) {
  std::error_code unresolved;
  std::filesystem::path named = std::filesystem::weakly_canonical(path, unresolved);
  if (unresolved) named = std::filesystem::absolute(path).lexically_normal();
  return named.has_filename() ? named : named.parent_path();
}

// The history keeps its entries and its lock apart from the result set: in one folder, the run
// would wait on its own lock.
void require_history_apart(const std::string &history, const std::string &output) {
  if (folder_named(history) == folder_named(output)) {
    throw InputError("--history: " + history + " is the output folder " + output +
                     "; give the history a folder of its own");
  }
}

// Whether some run counts; results without one would only replace earlier ones with nothing.
bool measured_something(const Results &results) {
  return std::any_of(results.runs.begin(), results.runs.end(),
                     [](const RunRecord &record) { return enters_statistics(record); });
}

// The minimum rounds the command line gave always run; the default minimum shrinks to what fits
// the share of the budget the scheduler allows it, down to the fewest fast-state rounds the judge
// makes an estimate from.
RunSettings settings_from(const Options &options, const JudgeRules &rules) {
  RunSettings settings{.schedule = {.warmup = options.warmup,
                                    .min_rounds = options.min_rounds.value_or(defaults::min_rounds),
                                    .fewest_min_rounds =
                                        options.min_rounds.value_or(rules.min_state_rounds),
                                    .budget_s = options.budget_s,
                                    .target_half_width = options.precision_percent / 100,
                                    .seed = options.seed.value_or(std::random_device{}()),
                                    .sweep_every = defaults::sweep_every},
                       .timeout_s = options.timeout_s,
                       .filters = options.filters,
                       .metric = options.metric};
  // A count does not vary, so one run of each program, which also checks its output, is enough.
  if (options.metric == Metric::instructions) {
    settings.schedule.warmup = 0;
    settings.schedule.min_rounds = 1;
    settings.schedule.fewest_min_rounds = 1;
    settings.schedule.budget_s = 0;
  }
  return settings;
}

// Warm-up and rounds, with the progress line on stderr; fills in the runs and their analysis.
void measure(Results &results, const ModeTable &modes, const std::optional<Valgrind> &valgrind,
             const PartTable &parts, const Judge &judge) {
  const Metric metric = results.settings.metric;
  PinChoice &pinning = results.settings.pinning;
  ProcessExecutor process(results.settings.timeout_s, pinning);
  std::unique_ptr<HardwareCounters> counters;
  if (metric == Metric::time) counters = HardwareCounters::open();
  results.environment.hardware_counters = counters != nullptr;
  HardwareCountingExecutor timed(process, counters.get());
  std::optional<CachegrindExecutor> cachegrind;
  if (valgrind) cachegrind.emplace(results.settings.timeout_s, *valgrind, parts);
  Executor &executor = cachegrind ? static_cast<Executor &>(*cachegrind) : timed;
  ProgressLine progress;
  // With a second build the rounds go to the paired ratios alone.
  const double target = results.settings.schedule.target_half_width;
  ScheduleHooks hooks{
      .precision =
          [&](const std::vector<RunRecord> &runs) {
            if (results.against) {
              return precision(against_ratios(results.selection, runs, judge), target);
            }
            return precision(analyse(results.selection, runs, modes, judge), target);
          },
      .progress = [&](const Progress &step) { progress.show(step); }};
  std::vector<SelectedProgram> scheduled = results.selection;
  if (results.against) {
    scheduled.insert(scheduled.end(), results.against->selection.begin(),
                     results.against->selection.end());
  }
  ScheduleResult schedule = run_schedule(scheduled, executor, results.settings.schedule, hooks);
  progress.clear();

  if (results.against) {
    Against &against = *results.against;
    std::copy_if(schedule.runs.begin(), schedule.runs.end(), std::back_inserter(against.runs),
                 [](const RunRecord &run) { return run.side == Side::against; });
    against.analysis = analyse(against.selection, against.runs, modes, judge);
    if (metric == Metric::instructions) {
      against.counted = counted_changes(against.runs, current_side(schedule.runs), judge);
    } else {
      against.paired = against_ratios(results.selection, schedule.runs, judge);
    }
    schedule.runs = current_side(std::move(schedule.runs));
  }
  results.runs = std::move(schedule.runs);
  results.rounds = schedule.rounds;
  results.min_rounds = schedule.min_rounds;
  results.elapsed_s = schedule.elapsed_s;
  results.overhead_s = schedule.overhead_s;
  if (!pinning.followed.empty()) {
    pinning.blocks_on = schedule.blocks_on;
    pinning.withdrawn = process.withdrawn();
    pinning.no_cpu_left = schedule.no_cpu_left;
    pinning.choosing_s = schedule.choosing_s;
  }
  results.analysis = analyse(results.selection, results.runs, modes, judge);
  results.noise = read_noise();
}

// The output folder's machine-state file: where it lies, the fast levels earlier runs kept in it,
// and this machine, the only one whose levels a run learns from.
struct KeptLevels {
  std::string path;
  std::vector<MachineStateRow> rows;
  std::string machine;
};

// The fast level this timed run showed on its own, added to the machine's rows for the runs after
// it; a counted run, or one without probes, learned nothing.
void remember_fast_level(const KeptLevels &levels, const Results &results) {
  double own = results.analysis.state.own_level_s;
  if (std::isnan(own)) return;
  write_machine_state(levels.path, levels.rows,
                      MachineStateRow{results.environment.date, levels.machine, own});
}

// Whether a program of the side failed, was not built or had every run disturbed.
bool any_program_failed(const Analysis &side) {
  return std::any_of(side.programs.begin(), side.programs.end(), [](const ProgramSummary &program) {
    return program.state != ProgramState::ok;
  });
}

// The exit status: 1 when a program failed or was not built, or the runs stopped with no CPU left
// to follow (each leaves a hole in the results) or, with --fail-on-regression, when one regressed,
// could not be compared or has too few runs on a side for an estimate to tell: the gate never
// passes what it cannot judge.
int exit_status(const Options &options, const Results &results) {
  const bool failed = any_program_failed(results.analysis) ||
                      (results.against && any_program_failed(results.against->analysis));
  const PinChoice &pinning = results.settings.pinning;
  if (pinning.no_cpu_left) {
    std::cerr << "zelbench: every CPU the runner followed was withdrawn from it; the runs stopped "
                 "there\n";
  }
  GateFailures gate;
  std::vector<PairedFailure> paired;
  if (options.fail_on_regression && results.comparison) {
    gate = gate_failures(*results.comparison, *options.fail_on_regression);
  }
  if (options.fail_on_regression && results.against) {
    paired = paired_gate_failures(results.analysis, *results.against, *options.fail_on_regression);
  }
  std::vector<std::string> lines = report::gate_lines(gate, results.analysis.rules);
  for (const PairedFailure &failure : paired) lines.push_back(report::paired_gate_line(failure));
  for (const std::string &line : lines) say(line);
  return failed || pinning.no_cpu_left || gate.any() || !paired.empty() ? 1 : 0;
}

// What --compare found: the runs against the baseline's, and the programs it could not compare.
Comparison compared_with(const std::string &baseline_path, const std::vector<RunRecord> &baseline,
                         const Results &results, const Judge &judge, Metric metric) {
  std::vector<std::string> names;
  for (const SelectedProgram &selected : results.selection) names.push_back(selected.program.name);
  return Comparison{baseline_path,
                    compare_runs(baseline, results.runs, judge, results.analysis.state),
                    uncompared_programs(names, baseline, results.runs, metric)};
}

// The report and what the run keeps: the terminal first, so a folder that cannot be written loses
// no result; then the output folder, the machine's fast level and the history entry.
int report_and_keep(const Options &options, const Results &results, const ModeTable &modes,
                    const std::string &folder, const KeptLevels &levels) {
  bool measured = measured_something(results);
  std::cout << terminal_report(results, isatty(1) && getenv("NO_COLOR") == nullptr) << std::flush;
  if (!measured) {
    std::cout << "\nNothing was measured; " << folder << " is left as it was\n";
    return exit_status(options, results);
  }
  // An output folder that cannot be written costs the run its history entry no more than its
  // report: the problem is named, the entry added, and the run exits 2.
  bool written = false;
  try {
    write_result_files(folder, results);
    remember_fast_level(levels, results);
    std::cout << "\nResults in " << folder << "\n" << std::flush;
    written = true;
  } catch (const InputError &error) {
    if (!options.history) throw;
    say(error.what());
  }
  if (options.history) {
    for (const std::string &warning : keep_history(*options.history, results, modes)) {
      say(warning);
    }
  }
  int status = exit_status(options, results);
  return written ? status : 2;
}

int run(const Options &options) {
  const std::string home = own_folder();
  const bool counted = options.metric == Metric::instructions;
  const std::string bin_dir =
      options.bin_dir.value_or(counted ? ZEL_COUNTED_BIN_DIR : home + "/" + defaults::bin_folder);
  const std::string manifest = options.manifest.value_or(ZEL_MANIFEST);
  const ModeTable modes = read_mode_table(mode_table_beside(manifest));
  Results results;
  const std::vector<Program> programs = read_programs(manifest, modes);
  results.selection = select_programs(programs, options.filters, bin_dir);
  if (options.list) {
    list(results.selection);
    return 0;
  }
  require_something_built(results.selection, bin_dir);
  if (options.against) {
    results.against = against_side(programs, options, bin_dir);
  }
  // Every check of the input comes before the first run, so bad input costs no time and leaves
  // no files.
  std::vector<RunRecord> baseline;
  if (options.compare) baseline = read_baseline(*options.compare, options.metric);
  std::optional<Valgrind> valgrind;
  PartTable parts;
  if (counted && !(valgrind = find_valgrind())) {
    throw InputError("--metric instructions: no valgrind in PATH starts (is it installed?)");
  }
  if (counted) parts = read_part_table(part_table_beside(manifest));
  results.settings = settings_from(options, JudgeRules{});
  results.settings.pinning = pin(options);
  end_runs_with_the_runner();
  pass_stops_to_running_program();
  const std::string folder = options.output_dir.value_or(home + "/" + defaults::output_folder);
  if (options.history) {
    require_history_apart(*options.history, folder);
    prepare_history_folder(*options.history);
  }
  OutputFolder held(folder);

  // Counted builds come from a build tree of their own, whose notes name their flags.
  const std::string build_dir =
      counted ? std::filesystem::path(bin_dir).parent_path().string() : home;
  results.environment = read_environment(build_dir, ZEL_SOURCE_DIR, results.settings.schedule.seed);
  if (valgrind) results.environment.valgrind = valgrind->path + " (" + valgrind->version + ")";
  // A fast level is learned only from runs on the same machine with the same probe.
  KeptLevels levels;
  levels.path = folder + "/" + machine_state_file;
  levels.rows = read_machine_state(levels.path);
  levels.machine = identity_text(results.environment.machine) + " · " + state_probe_design;
  const Judge judge(options.metric, learned_level(levels.rows, levels.machine));
  measure(results, modes, valgrind, parts, judge);
  if (options.compare) {
    results.comparison = compared_with(*options.compare, baseline, results, judge, options.metric);
  }
  return report_and_keep(options, results, modes, folder, levels);
}

// What was printed is the run's report: when it could not all be written (a full device, a
// closed file) that is an output problem, whatever the run's own status.
int with_stdout_checked(int status) {
  if (std::cout.flush()) return status;
  std::cerr << "zelbench: cannot write the report to standard output\n";
  return 2;
}

// Descriptors 0 to 2 are taken before the runner opens anything, so that none of its own files
// (the lock, a result file) lands on one and receives what is meant for the terminal. A closed
// stdout gets /dev/null opened for reading only: the report's writes then fail, and the run says
// so and exits 2, its result files written all the same.
bool take_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR) != fd) return false;
  }
  return true;
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  if (!zel::take_standard_descriptors()) {
    std::cerr << "zelbench: a standard descriptor is closed and /dev/null cannot take its place\n";
    return 2;
  }
  int status = 0;
  try {
    zel::Options options = zel::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << zel::help_text();
    } else {
      status = zel::run(options);
    }
  } catch (const zel::InputError &error) {
    zel::say(error.what());
    status = 2;
  } catch (const std::filesystem::filesystem_error &error) {
    zel::say(error.what());
    status = 2;
  } catch (const std::exception &error) {
    zel::say(error.what());
    status = 1;
  }
  return zel::with_stdout_checked(status);
}
