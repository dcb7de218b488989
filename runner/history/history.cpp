#include "history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include "entry_file.h"
#include "input_error.h"
#include "output_folder.h"
#include "regular_file.h"
#include "report.h"
#include "report_figures.h"
#include "runs_file.h"
#include "text.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Letters, digits and dots; every other run of bytes becomes one dash. No dot or dash begins or
// ends it, so it is never "." or "..".
std::string safe_part(const std::string &raw, size_t limit) {
  std::string out;
  for (unsigned char c : raw) {
    if (c < 0x80 && (std::isalnum(c) || c == '.')) {
      out += static_cast<char>(c);
    } else if (out.empty() || out.back() != '-') {
      out += '-';
    }
  }
  out = out.substr(0, limit);
  size_t first = out.find_first_not_of(".-"), last = out.find_last_not_of(".-");
  return first == std::string::npos ? "" : out.substr(first, last - first + 1);
}

// An entry as read, before its runs are analysed.
struct EntryRuns {
  HistoryEntry entry;
  std::vector<SelectedProgram> selection;
  std::vector<RunRecord> runs;  // both sides' where a second build ran beside the current one
  // The fast level the run judged its rounds by, with the earlier runs it was learned from; none
  // without fast_level_s.
  LearnedLevel level;
};

// Reads one entry's folder; throws std::runtime_error naming what is wrong.
EntryRuns read_entry(const fs::path &folder) {
  EntryFile file = read_entry_file((folder / entry_file).string());
  HistoryEntry entry;
  entry.name = folder.filename().string();
  entry.date = file.date;
  entry.commit = file.commit;
  // An entry without a machine line names its machine by host and CPU model: a machine of its
  // own, as that text cannot tell apart the processors that share a model name.
  entry.machine = file.machine.empty() ? file.host + " · " + file.cpu : file.machine;
  entry.sides = std::move(file.sides);
  std::vector<RunRecord> runs = read_runs_csv((folder / runs_file).string(), Links::refuse);
  return EntryRuns{std::move(entry), std::move(file.selection), std::move(runs), file.level};
}

// The entry's paired ratios, where its runs are timed and of both sides. The run judged them by
// the level its judge had learned where the current side used that level, and otherwise by both
// sides' own level (unless an earlier level lay between that and the current side's own, which
// the entry does not keep). Counted runs compare their sides' exact counts, not paired ratios.
std::vector<RatioSummary> paired_ratios_of(const EntryRuns &item, Metric metric) {
  const bool both_sides = std::any_of(item.runs.begin(), item.runs.end(), [](const RunRecord &run) {
    return run.side == Side::against;
  });
  if (metric != Metric::time || !both_sides) return {};
  const LearnedLevel level = item.level.runs > 0 ? item.level : LearnedLevel{};
  return against_ratios(item.selection, item.runs, Judge(metric, level));
}

// The entry with its runs analysed: the current side's, and the paired ratios of both sides'.
HistoryEntry analysed(EntryRuns item, const ModeTable &modes) {
  const Metric metric = metric_of(item.runs);
  item.entry.paired = paired_ratios_of(item, metric);
  item.entry.analysis =
      analyse(item.selection, current_side(std::move(item.runs)), modes, metric, item.level);
  return std::move(item.entry);
}

// Renames the finished entry to its name, or to that name with -2, -3, ... when an entry has
// it, and sets path to where it went; an existing entry is never replaced. Returns the errno of
// the failure when it cannot.
int publish(StagingFolder &staging, const std::string &folder, const std::string &name,
            std::string &path) {
  for (int attempt = 1; attempt < 100; attempt++) {
    path = folder + "/" + name;
    if (attempt > 1) path += '-' + std::to_string(attempt);
    if (renameat2(AT_FDCWD, staging.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
        0) {
      staging.release();
      return 0;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) break;
  }
  return errno;
}

// The comparisons that say slower or faster.
std::vector<Step> steps_among(std::vector<Step> comparisons) {
  std::erase_if(comparisons, [](const Step &step) {
    return step.change.verdict != stats::Verdict::slower &&
           step.change.verdict != stats::Verdict::faster;
  });
  return comparisons;
}

}  // namespace

std::string entry_name(const Environment &environment, const std::string &host) {
  std::string time;
  for (char c : environment.date) {
    if (c != '-' && c != ':') time += c;
  }
  std::string name = safe_part(time, 20);
  std::vector<std::string> parts{safe_part(host, 40),
                                 safe_part(environment.machine.model_name, 48)};
  if (environment.git_commit != "unknown") {
    parts.insert(parts.begin(), safe_part(environment.git_commit, 7));
  }
  for (const std::string &part : parts) {
    if (!part.empty()) name += '_' + part;
  }
  return name.empty() ? "entry" : name;
}

std::string add_history_entry(const std::string &folder, const Results &results,
                              const std::string &host) {
  const std::string name = entry_name(results.environment, host);
  auto failure = [&](const std::string &problem) {
    return InputError("history: cannot add the entry " + name + " to " + folder + ": " + problem);
  };
  DeferredSignals deferred;
  try {
    StagingFolder staging(folder);
    staging.write("results.json", json_report(results));
    staging.write(runs_file, results_runs_csv(results));
    staging.write(entry_file, entry_text(results, host));
    std::string path;
    if (int error = publish(staging, folder, name, path)) throw failure(std::strerror(error));
    return path;
  } catch (const InputError &) {
    throw;
  } catch (const std::runtime_error &error) {
    throw failure(error.what());
  }
}

std::vector<HistoryEntry> read_history(const std::string &folder, const ModeTable &modes,
                                       std::vector<std::string> &warnings) {
  // The name and the problem may quote odd bytes: escaped, they cannot act on a terminal or
  // break the line. A problem's quoted fields come escaped already, and stay as they came.
  auto skip = [&](const fs::path &path, const std::string &problem) {
    warnings.push_back("history: skipped the damaged entry " +
                       text::c_escaped(path.filename().string()) + ": " +
                       text::controls_escaped(problem));
  };
  std::error_code error;
  std::vector<fs::path> folders;
  for (fs::directory_iterator item(folder, error), end; !error && item != end;
       item.increment(error)) {
    std::string name = item->path().filename().string();
    std::error_code gone;  // an item removed since the listing is simply not there
    fs::file_status status = item->symlink_status(gone);
    if (gone || name[0] == '.' || fs::is_regular_file(status)) continue;
    if (fs::is_directory(status)) {
      folders.push_back(item->path());
    } else {
      skip(item->path(),
           fs::is_symlink(status) ? "a symbolic link, not a folder of its own" : "not a folder");
    }
  }
  if (error) {
    throw InputError("history: cannot list " + folder + ": " + error.message());
  }
  // Each entry's runs are analysed as soon as they are read and then dropped: a long history's
  // runs together would take far more memory than its analyses.
  std::vector<HistoryEntry> entries;
  for (const fs::path &path : folders) {
    std::optional<EntryRuns> item;
    try {
      item = read_entry(path);
    } catch (const std::runtime_error &problem) {
      skip(path, problem.what());
      continue;
    }
    entries.push_back(analysed(std::move(*item), modes));
  }
  std::sort(entries.begin(), entries.end(), [](const HistoryEntry &a, const HistoryEntry &b) {
    return std::tie(a.date, a.name) < std::tie(b.date, b.name);
  });
  return entries;
}

const RatioSummary *find_ratio(const HistoryEntry &entry, const std::string &key) {
  for (const RatioSummary &ratio : entry.analysis.ratios) {
    if (ratio_key(entry.analysis.metric, ratio) == key) return &ratio;
  }
  return nullptr;
}

std::string ratio_key(Metric metric, const RatioSummary &ratio) {
  std::string key = std::string(metric_name(metric)) + "\t" + ratio_kind_name(ratio) + "\t" +
                    ratio.subject + "\t" + ratio.numerator;
  if (is_suite_score(ratio.kind)) {
    key += '\t';
    key += format::joined(ratio.workloads);
  }
  return key;
}

std::vector<Step> entry_comparisons(const std::vector<HistoryEntry> &entries) {
  std::vector<Step> comparisons;
  // Each machine's latest entry so far under each metric (counts and times are not compared), and
  // per ratio its latest entry where the ratio was a result, a point of its chart: a step is
  // judged from there, so an entry where the ratio was state-limited hides no step.
  std::map<std::pair<std::string, Metric>, size_t> latest;
  std::map<std::pair<std::string, std::string>, size_t> latest_result;  // by machine and key
  for (size_t to = 0; to < entries.size(); to++) {
    Metric metric = entries[to].analysis.metric;
    const std::string &machine = entries[to].machine;
    auto previous = latest.find({machine, metric});
    for (const RatioSummary &ratio : entries[to].analysis.ratios) {
      std::string key = ratio_key(metric, ratio);
      auto result = latest_result.find({machine, key});
      std::optional<size_t> last_result;
      if (result != latest_result.end()) last_result = result->second;
      if (is_result(ratio)) latest_result[{machine, key}] = to;
      if (previous == latest.end()) continue;
      size_t from = last_result.value_or(previous->second);
      const RatioSummary *before = find_ratio(entries[from], key);
      if (!before) continue;
      EstimateChange change = Judge(metric).change(before->estimate(), ratio.estimate());
      comparisons.push_back(Step{machine, key, from, to, change});
    }
    latest[{machine, metric}] = to;
  }
  return comparisons;
}

std::vector<Step> flagged_steps(const std::vector<HistoryEntry> &entries) {
  return steps_among(entry_comparisons(entries));
}

void prepare_history_folder(const std::string &folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    throw InputError("--history: cannot create folder " + folder + ": " + error.message());
  }
  if (access(folder.c_str(), W_OK) != 0) {
    throw InputError("--history: " + folder + " is not writable");
  }
}

std::vector<std::string> keep_history(const std::string &folder, const Results &results,
                                      const ModeTable &modes) {
  // Runs sharing a history add their entries and draw the page in turn, so the page drawn last
  // has every entry, and what a killed run left half-written is no other run's.
  SharedFolderLock held(folder, "history: " + folder);
  remove_unfinished_writes(folder);
  add_history_entry(folder, results, this_host());
  std::vector<std::string> warnings;
  std::vector<HistoryEntry> entries = read_history(folder, modes, warnings);
  write_whole_file(folder + "/index.html", history_page(entries));
  return warnings;
}

}  // namespace zel
