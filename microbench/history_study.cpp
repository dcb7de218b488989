// The history study: what a long history costs its page. Into an empty FOLDER it writes a history
// of COUNT entries (one an hour, two machines taking turns, each entry the first 15 rounds of the
// next recording); given a FOLDER with entries, it reads them back and draws the page as every
// run with --history does, writes it to FOLDER/index.html, and prints how long reading and
// drawing took, the page's size and the process's peak memory.
//
// Usage: history_study MANIFEST FOLDER [COUNT RECORDING...]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "history.h"
#include "output_folder.h"
#include "recorded_suite.h"
#include "runs_file.h"

namespace zel {
namespace {

constexpr int rounds_per_entry = 15;

// The warm-up and the first rounds of a recording, as a run that stopped there.
std::vector<RunRecord> first_rounds(const std::vector<RunRecord> &runs) {
  std::vector<RunRecord> kept;
  for (const RunRecord &run : runs) {
    if (run.round <= rounds_per_entry) kept.push_back(run);
  }
  return kept;
}

// The suite's programs that have runs.
std::vector<SelectedProgram> selection_with_runs(const RecordedSuite &suite,
                                                 const std::vector<RunRecord> &runs) {
  std::set<std::string> ran;
  for (const RunRecord &run : runs) ran.insert(run.program);
  std::vector<SelectedProgram> selection;
  for (const SelectedProgram &selected : suite.selection) {
    if (ran.count(selected.program.name)) selection.push_back(selected);
  }
  return selection;
}

// "2026-01-01T05:00:00Z": the entry's hour from the start of the year.
std::string hour_date(int hour) {
  std::time_t time = 1767225600 + std::time_t{3600} * hour;  // 2026-01-01T00:00:00Z
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

MachineIdentity machine(int index) {
  std::string cpuinfo = "vendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: " +
                        std::to_string(index + 1) +
                        "\nstepping\t: 1\nmodel name\t: Example CPU\nflags\t\t: fpu\n";
  return identity_from(cpuinfo, {32 << 10, 512 << 10, 32 << 20}, "znver3");
}

void make_history(const std::string &folder, int count, const RecordedSuite &suite,
                  const std::vector<std::vector<RunRecord>> &recordings) {
  for (int index = 0; index < count; index++) {
    Results results;
    results.runs = first_rounds(recordings[index % recordings.size()]);
    results.selection = selection_with_runs(suite, results.runs);
    results.settings.metric = Metric::time;
    results.environment.machine = machine(index % 2);
    results.environment.date = hour_date(index);
    results.environment.git_commit = std::to_string(1000000 + index);
    results.analysis = analyse(results.selection, results.runs, suite.modes, Metric::time);
    add_history_entry(folder, results, "host-" + std::to_string(index % 2));
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int study(int argc, char **argv) {
  if (argc == 4 || argc < 3) {
    std::fprintf(stderr, "usage: history_study MANIFEST FOLDER [COUNT RECORDING...]\n");
    return 2;
  }
  RecordedSuite suite = read_recorded_suite(argv[1]);
  const std::string folder = argv[2];
  std::filesystem::create_directories(folder);
  if (argc > 4 && std::filesystem::is_empty(folder)) {
    std::vector<std::vector<RunRecord>> recordings;
    for (int i = 4; i < argc; i++) recordings.push_back(read_runs_csv(argv[i]));
    make_history(folder, std::stoi(argv[3]), suite, recordings);
    std::printf("wrote %s entries to %s; run again to draw them\n", argv[3], folder.c_str());
    return 0;
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> warnings;
  std::vector<HistoryEntry> entries = read_history(folder, suite.modes, warnings);
  double reading_s = seconds_since(start);
  start = std::chrono::steady_clock::now();
  std::string page = history_page(entries);
  double drawing_s = seconds_since(start);
  write_whole_file(folder + "/index.html", page);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("entries %zu (%zu skipped)\nread    %.2f s\ndrawn   %.2f s\npage    %.2f MB\n"
              "peak    %.1f MiB\n",
              entries.size(), warnings.size(), reading_s, drawing_s, page.size() / 1e6,
              usage.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace
}  // namespace zel

int main(int argc, char **argv) {
  try {
    return zel::study(argc, argv);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "history_study: %s\n", error.what());
    return 1;
  }
}
