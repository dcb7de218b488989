// Renders every output of the runner from fixed inputs into a folder: a timed run replayed from a
// recording and compared with another, a counted run compared with a counted baseline and the
// same run against a second build's counts, a history of a few entries and one with runs of two
// builds, with the date, the machine and the system settings fixed. The test runner_fixed_outputs
// compares the folder with tests/runner/fixed_outputs/expected, so a change of behaviour shows as a
// diff of those files; the CMake target fixed_outputs_update rewrites them.
//
//   usage: render_fixed_outputs FOLDER
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "against.h"
#include "analysis.h"
#include "compare.h"
#include "history.h"
#include "report.h"
#include "result_files.h"
#include "runs_file.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::vector<RunRecord> recording(const std::string &name) {
  return read_runs_csv(std::string(ZEL_RECORDINGS_DIR) + "/" + name + ".csv");
}

std::vector<RunRecord> fixture(const std::string &name) {
  return read_runs_csv(std::string(ZEL_FIXTURES_DIR) + "/" + name);
}

// The warm-up and the rounds first to last of a recording, as a run that stopped there.
std::vector<RunRecord> rounds(const std::vector<RunRecord> &runs, int first, int last) {
  std::vector<RunRecord> kept;
  for (const RunRecord &run : runs) {
    if (run.round == 0 || (run.round >= first && run.round <= last)) kept.push_back(run);
  }
  return kept;
}

std::vector<RunRecord> without(std::vector<RunRecord> runs, const std::string &program) {
  std::erase_if(runs, [&](const RunRecord &run) { return run.program == program; });
  return runs;
}

// The runs with one program's times scaled by factor.
std::vector<RunRecord> scaled(std::vector<RunRecord> runs, const std::string &program,
                              double factor) {
  for (RunRecord &run : runs) {
    if (run.program == program) run.measurement.wall_s *= factor;
  }
  return runs;
}

struct Suite {
  ModeTable modes = read_mode_table(mode_table_beside(ZEL_MANIFEST));
  std::vector<SelectedProgram> selection;

  // The manifest's programs of the workloads the runs have, as --filter selects them: built where
  // they have runs, the rest not built.
  std::vector<SelectedProgram> selection_of(const std::vector<RunRecord> &runs) const {
    auto has_runs = [&](const std::string &name) {
      return std::any_of(runs.begin(), runs.end(),
                         [&](const RunRecord &run) { return run.program == name; });
    };
    std::set<std::string> workloads;
    for (const SelectedProgram &selected : selection) {
      if (has_runs(selected.program.name)) workloads.insert(selected.program.workload);
    }
    std::vector<SelectedProgram> chosen;
    for (SelectedProgram selected : selection) {
      if (!workloads.count(selected.program.workload)) continue;
      selected.executable = "/suite/build/bin/" + selected.program.name;
      selected.built = has_runs(selected.program.name);
      chosen.push_back(selected);
    }
    return chosen;
  }
};

Suite read_suite() {
  Suite suite;
  for (const Program &program : read_manifest(ZEL_MANIFEST, suite.modes)) {
    suite.selection.push_back(SelectedProgram{program, "", true});
  }
  return suite;
}

Environment fixed_environment(const std::string &date) {
  return Environment{
      .machine = identity_from("processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\n"
                               "model\t\t: 1\nstepping\t: 1\nmodel name\t: "
                               "Example CPU 7 @ 3.20GHz\nflags\t\t: fpu "
                               "hypervisor\n\nprocessor\t: 1\n",
                               {32 << 10, 512 << 10, 32 << 20}, "znver3+avx2"),
      .host = "example-host",
      .kernel = "Linux 6.1.0-example",
      .translated_toolchain = "GNU 12.2.0\t-O2 -march=native",
      .reference_toolchain = "Clang 14.0.6\t-O2 -march=native",
      .git_commit = "0123456789abcdef0123456789abcdef01234567",
      .date = date,
      .seed = 1234567,
      .hardware_counters = false,
      .valgrind = ""};
}

// A run as the command leaves it, from its runs and settings alone.
Results results_of(const Suite &suite, std::vector<RunRecord> runs, Metric metric,
                   const LearnedLevel &learned) {
  Results results;
  results.environment = fixed_environment("2026-12-14T01:27:00Z");
  results.settings.metric = metric;
  results.settings.schedule.seed = results.environment.seed;
  results.min_rounds = results.settings.schedule.min_rounds;
  results.selection = suite.selection_of(runs);
  results.runs = std::move(runs);
  for (const RunRecord &run : results.runs) {
    results.rounds = std::max(results.rounds, run.round);
    results.elapsed_s += run.measurement.wall_s + run.probe_s.value_or(0);
  }
  results.overhead_s = 0.0004;
  results.analysis = analyse(results.selection, results.runs, suite.modes, metric, learned);
  results.noise = NoiseReport{.load_average = "8.12 9.40 10.05",
                              .governor = "unreadable",
                              .turbo = "on",
                              .aslr = "2 (full)",
                              .pid_namespaces_permitted = true};
  return results;
}

// The runs' blocks per CPU, as following the fast CPU leaves them: a workload's runs of a round
// are one block.
std::map<int, int> blocks_on(const std::vector<RunRecord> &runs, const Suite &suite) {
  std::map<std::string, std::string> workload;
  for (const SelectedProgram &selected : suite.selection)
    workload[selected.program.name] = selected.program.workload;
  std::map<int, int> blocks;
  std::string previous;
  for (const RunRecord &run : runs) {
    std::string block = std::to_string(run.round) + "/" + workload[run.program];
    if (block != previous && run.cpu) blocks[*run.cpu]++;
    previous = block;
  }
  return blocks;
}

Comparison comparison_of(const Results &results, const std::vector<RunRecord> &baseline,
                         const std::string &folder) {
  std::vector<std::string> names;
  for (const SelectedProgram &selected : results.selection) names.push_back(selected.program.name);
  const Metric metric = results.settings.metric;
  return Comparison{folder,
                    compare_runs(baseline, results.runs, Judge(metric), results.analysis.state),
                    uncompared_programs(names, baseline, results.runs, metric)};
}

void write_outputs(const fs::path &folder, const Results &results) {
  write(folder / "terminal.txt", terminal_report(results, false));
  for (const ResultFile &file : result_files()) {
    if (!file.times_only || results.settings.metric == Metric::time) {
      write(folder / file.name, file.write(results));
    }
  }
}

// A timed run of 16 rounds on a quiet machine, following the fast CPU and judged by a level learned
// over earlier runs, against a shorter one in which one program was faster, one slower and one
// absent.
void render_timed(const fs::path &folder, const Suite &suite) {
  Results results = results_of(suite, rounds(recording("quiet-3"), 1, 16), Metric::time,
                               LearnedLevel{.level_s = 0.00252, .runs = 4});
  results.settings.pinning.followed = {0, 1};
  results.settings.pinning.blocks_on = blocks_on(results.runs, suite);
  results.settings.pinning.choosing_s = 1.25;
  results.settings.pinning.reason = PinReason::following;
  std::vector<RunRecord> baseline = rounds(recording("quiet-2"), 1, 14);
  baseline = scaled(scaled(baseline, "fibonacci-collected", 0.8), "matrix-unchecked", 1.25);
  results.comparison =
      comparison_of(results, without(baseline, "fractal-collected"), "saved-results");
  write_outputs(folder / "timed", results);
}

// A counted run with a program that failed and one not built, on a machine that permits no PID
// namespaces, against a counted baseline.
void render_counted(const fs::path &folder, const Suite &suite) {
  Results results = results_of(suite, fixture("counted-runs.csv"), Metric::instructions, {});
  results.environment.valgrind = "/usr/bin/valgrind (valgrind-3.19.0)";
  results.noise.pid_namespaces_permitted = false;
  results.settings.schedule.warmup = 0;
  results.settings.schedule.min_rounds = results.min_rounds = 1;
  results.settings.schedule.budget_s = 0;
  results.settings.pinning.reason = PinReason::counted;
  results.comparison =
      comparison_of(results, fixture("counted-baseline.csv"), "saved-counts/runs.csv");
  write_outputs(folder / "counted", results);
  write(folder / "counted" / "terminal-colour.txt", terminal_report(results, true));
}

// A counted run against a second build's counted programs (the baseline's counts as the other
// side): one program counted on the current side alone, one that failed on it, and the rest
// with the parts that make up their differences.
void render_counted_against(const fs::path &folder, const Suite &suite) {
  Results results = results_of(suite, fixture("counted-runs.csv"), Metric::instructions, {});
  results.environment.valgrind = "/usr/bin/valgrind (valgrind-3.19.0)";
  results.settings.schedule.warmup = 0;
  results.settings.schedule.min_rounds = results.min_rounds = 1;
  results.settings.schedule.budget_s = 0;
  results.settings.pinning.reason = PinReason::counted;
  Against against;
  against.current_folder = "/suite/build-counted/bin";
  against.current_commit = "0123456";
  against.folder = "/other/build-counted/bin";
  against.runs = fixture("counted-baseline.csv");
  for (RunRecord &run : against.runs) run.side = Side::against;
  against.selection = suite.selection_of(against.runs);
  for (SelectedProgram &selected : against.selection) {
    selected.side = Side::against;
    selected.executable = against.folder + "/" + selected.program.name;
  }
  against.analysis = analyse(against.selection, against.runs, suite.modes, Metric::instructions);
  against.counted = counted_changes(against.runs, results.runs, Judge(Metric::instructions));
  results.against = against;
  write_outputs(folder / "counted-against", results);
}

HistoryEntry entry(const Suite &suite, const std::string &date, const std::string &machine,
                   const std::vector<RunRecord> &runs, const LearnedLevel &level = {}) {
  std::string name = date;
  std::erase_if(name, [](char c) { return c == '-' || c == ':'; });
  return HistoryEntry{
      .name = name + "_0123456_" + machine,
      .date = date,
      .commit = "0123456",
      .machine = machine,
      .analysis = analyse(suite.selection_of(runs), runs, suite.modes, metric_of(runs), level)};
}

// Two machines' timed entries, quiet, busy and under builds, one with a program 20% slower than
// in the entry before it, and two counted entries.
void render_history(const fs::path &folder, const Suite &suite) {
  const std::string first = "build-1 Example CPU 7 @ 3.20GHz";
  const std::string second = "build-2 Example CPU 9 @ 2.10GHz";
  std::vector<HistoryEntry> entries{
      entry(suite, "2026-12-14T01:16:00Z", first, rounds(recording("quiet-1"), 1, 20)),
      entry(suite, "2026-12-14T01:21:00Z", first, rounds(recording("busy-1"), 1, 20)),
      entry(suite, "2026-12-14T01:27:00Z", first, recording("builds-1"),
            LearnedLevel{.level_s = 0.00142}),
      entry(suite, "2026-12-14T02:58:00Z", second, rounds(recording("quiet-3"), 1, 15)),
      entry(suite, "2026-12-14T03:02:00Z", second,
            scaled(rounds(recording("quiet-3"), 16, 30), "fibonacci-collected", 1.2)),
      entry(suite, "2026-12-14T04:00:00Z", first, fixture("counted-baseline.csv")),
      entry(suite, "2026-12-14T04:10:00Z", first, fixture("counted-runs.csv")),
  };
  write(folder / "history" / "index.html", history_page(entries));
}

// An entry of a run of two builds (--against): the current side's analysis, as any entry's, and
// the paired ratios of both sides' runs.
HistoryEntry two_build_entry(const Suite &suite, const std::string &date,
                             const std::string &machine, const std::vector<RunRecord> &runs,
                             const std::optional<EntrySides> &sides) {
  HistoryEntry made = entry(suite, date, machine, current_side(runs));
  made.paired = against_ratios(suite.selection_of(current_side(runs)), runs, Judge(Metric::time));
  made.sides = sides;
  return made;
}

// Runs of two builds, the current side's fractal-reference slowed by about 2%, in windows of one
// recording: one entry written before entries kept their sides, one too short for any paired
// ratio, a run of one build between them, and one against a folder in no git work tree.
void render_paired_history(const fs::path &folder, const Suite &suite) {
  const std::string machine = "vm AMD EPYC";
  const std::vector<RunRecord> ab = recording("avx512-ab-known-quiet-1");
  const EntrySides in_git{"/suite/build/bin", "/suite/build-compare/89abcde/bin", "0123456",
                          "89abcde"};
  const EntrySides outside{"/suite/build/bin", "/tmp/other-bin", "0123456", std::nullopt};
  std::vector<HistoryEntry> entries{
      two_build_entry(suite, "2026-12-15T01:41:00Z", machine, rounds(ab, 1, 22), std::nullopt),
      entry(suite, "2026-12-15T02:10:00Z", machine, current_side(rounds(ab, 5, 26))),
      two_build_entry(suite, "2026-12-15T02:20:00Z", machine, rounds(ab, 23, 26), in_git),
      two_build_entry(suite, "2026-12-15T02:41:00Z", machine, rounds(ab, 27, 47), in_git),
      two_build_entry(suite, "2026-12-15T03:02:00Z", machine, rounds(ab, 48, 68), outside),
  };
  write(folder / "history-paired" / "index.html", history_page(entries));
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: render_fixed_outputs FOLDER\n";
    return 2;
  }
  try {
    const zel::Suite suite = zel::read_suite();
    zel::render_timed(argv[1], suite);
    zel::render_counted(argv[1], suite);
    zel::render_counted_against(argv[1], suite);
    zel::render_history(argv[1], suite);
    zel::render_paired_history(argv[1], suite);
  } catch (const std::exception &error) {
    std::cerr << "render_fixed_outputs: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
