// A folder of results kept over time: each run with --history adds one entry (a folder holding
// its results.json, runs.csv and entry.tsv), and the folder's index.html draws every entry.
// Entries are never rewritten, and entries copied in from other machines' folders simply join.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compare.h"
#include "entry_file.h"
#include "results.h"

namespace zel {

struct HistoryEntry {
  std::string name;    // the entry's folder name
  std::string date;    // UTC, ISO 8601
  std::string commit;  // the suite's commit, "unknown" outside a git checkout
  // identity_text, or "host · CPU model" where the entry's entry.tsv has no machine line
  std::string machine;
  Analysis analysis;  // of the entry's runs, the current side's where a second build ran beside it
  // Where a second build ran beside the current one (--against) in a timed run: each program's
  // paired ratio current / against, as against_ratios makes it from both sides' runs; none
  // otherwise.
  std::vector<RatioSummary> paired = {};
  // Where each side's programs came from, as entry.tsv keeps it; none where it keeps no sides.
  std::optional<EntrySides> sides = {};
};

// The folder name of a new entry: UTC time, short commit, host name and CPU model, made safe as
// a file name, e.g. "20261213T162841Z_7f060db_build-1_Example-CPU-3.2GHz".
std::string entry_name(const Environment &environment, const std::string &host);

// Adds the results as a new entry, written whole under a name no entry has yet; returns its
// folder. Throws std::runtime_error naming the folder when it cannot.
std::string add_history_entry(const std::string &folder, const Results &results,
                              const std::string &host);

// The entries in time order. A damaged entry is left out and named in warnings, one line each.
// Each entry's runs are analysed by the mode table given and by the fast level its run judged its
// rounds by (entry.tsv's fast_level_s, learned over its learned_runs), as analyse takes a learned
// level: the entry's own level where that is lower or none was kept. An entry with both sides' runs
// gets its paired ratios, judged as its run judged them: by the learned level where the run used
// one, else by both sides' own.
std::vector<HistoryEntry> read_history(const std::string &folder, const ModeTable &modes,
                                       std::vector<std::string> &warnings);

// A ratio's change between consecutive entries of one machine, judged by the judge's change between
// each entry's own estimate of the ratio (its interval: from the fast-state rounds where the
// entry's runs were probed, from every round where they were not).
struct Step {
  std::string machine;
  std::string ratio;  // ratio_key of the ratio
  size_t from = 0;    // entry indices
  size_t to = 0;
  EstimateChange change;
};

// What tells a ratio apart across entries: the metric its entry measured (a ratio of counts and
// one of times are not the same quantity), its kind, subject and numerator, and for a suite score
// the workloads it spans (scores over other workloads are not the same quantity either).
std::string ratio_key(Metric metric, const RatioSummary &ratio);

// The entry's ratio of that key, or none.
const RatioSummary *find_ratio(const HistoryEntry &entry, const std::string &key);

// Every ratio of each entry compared with the same ratio in the machine's latest earlier entry of
// the same metric where it was a result (a point of its chart), or else in its previous entry, in
// entry order: no change and too few runs to tell included.
std::vector<Step> entry_comparisons(const std::vector<HistoryEntry> &entries);

// The comparisons that say slower or faster: the steps.
std::vector<Step> flagged_steps(const std::vector<HistoryEntry> &entries);

// index.html: one trend chart per ratio and per mode cost, one line per machine, the flagged
// steps marked with their size; where entries hold paired ratios, a chart per program of its
// paired ratio over those entries, with which side is which in each.
std::string history_page(const std::vector<HistoryEntry> &entries);

// Creates the folder when missing and checks it is writable; throws InputError naming it.
void prepare_history_folder(const std::string &folder);

// Adds the entry and renders DIR/index.html, holding DIR's lock (waiting a while for a run that
// holds it) and first removing what killed runs left half-written; returns the warnings of
// damaged entries.
std::vector<std::string> keep_history(const std::string &folder, const Results &results,
                                      const ModeTable &modes);

}  // namespace zel
