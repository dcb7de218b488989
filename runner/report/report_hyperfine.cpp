/*
 * Writes the results as JSON in the layout of hyperfine's export: one "results" array with an
 * entry per program that was built. An entry takes mean, deviation, median and minimum from the
 * program's summary as they stand, and works out the rest from the raw records of the runs that
 * enter the statistics. The arrays of one entry run in parallel: index i is the same run in each.
 */
#include <algorithm>
#include <cmath>

#include "json.h"
#include "report.h"

namespace zel {
namespace {

using json::array;
using json::number;
using json::numbers;
using json::object;
using json::quoted;

// The pointers point into results.runs and keep its order, so they hold only while results is
// alive and unchanged.
std::vector<const RunRecord *> counting_runs(const Results &results, const std::string &program) {
  std::vector<const RunRecord *> runs;
  for (const RunRecord &record : results.runs) {
    if (record.program == program && enters_statistics(record)) runs.push_back(&record);
  }
  return runs;
}

std::string hyperfine_entry(const Results &results, const ProgramSummary &p) {
  std::vector<double> times, memory, exit_codes, users, systems;
  for (const RunRecord *record : counting_runs(results, p.selected.program.name)) {
    const Measurement &m = record->measurement;
    times.push_back(value_under(results.analysis.metric, m));
    // A run without a peak still pushes a value, or later runs would shift against times. 2 KiB
    // becomes 2048 bytes.
    memory.push_back(m.peak_kib ? static_cast<double>(*m.peak_kib) * 1024 : NAN);
    exit_codes.push_back(m.outcome == Outcome::signal ? -1 : m.code);
    users.push_back(m.user_s);
    systems.push_back(m.system_s);
  }
  // Starts from the first time, since std::max would keep a NAN it began with.
  double max = times.empty() ? NAN : times.front();
  for (double time : times) max = std::max(max, time);
  return object({{"command", quoted(p.selected.program.name)},
                 {"mean", number(p.mean)},
                 {"stddev", number(p.stddev)},
                 {"median", number(p.median)},
                 {"user", number(stats::mean(users))},
                 {"system", number(stats::mean(systems))},
                 {"min", number(p.min)},
                 {"max", number(max)},
                 {"times", numbers(times)},
                 {"memory_usage_byte", numbers(memory)},
                 {"exit_codes", numbers(exit_codes)}});
}

}  // namespace

std::string hyperfine_report(const Results &results) {
  std::vector<std::string> entries;
  for (const ProgramSummary &p : results.analysis.programs) {
    if (p.selected.built) entries.push_back(hyperfine_entry(results, p));
  }
  return "{\"results\": " +
         array<std::string>(
             entries, [](const std::string &entry) { return entry; }, ",\n  ") +
         "}\n";
}

}  // namespace zel
