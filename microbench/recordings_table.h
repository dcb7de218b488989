// The tables beside the recordings (microbench/recordings/*.tsv), which the studies read: one line
// per recording, its name first, then what the table says of it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "input_error.h"
#include "run_record.h"
#include "runs_file.h"
#include "tsv_file.h"

namespace zel {

// Each line's fields by the recording's name; a line of another number of fields is bad input.
inline std::map<std::string, std::vector<std::string>> read_recordings_table(
    const std::string &path, std::size_t fields) {
  std::map<std::string, std::vector<std::string>> table;
  for (const TsvLine &line : read_tsv_file(path, "recordings table")) {
    if (line.fields.size() != fields) {
      throw InputError(line_error(path, line.number,
                                  "expected " + std::to_string(fields) + " tab-separated fields"));
    }
    table[line.fields[0]] = line.fields;
  }
  return table;
}

// The name the tables know a recording by: its file's name without the folder and ".csv".
inline std::string recording_name(const std::string &path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.substr(0, name.rfind(".csv"));
}

// A recording of one build as recordings.tsv lists it: its host type, when it was made (UTC, "-"
// where not kept), the state probe it timed ("none" before the probe), whether it was tuning data
// or held out (made after the design it judges was fixed), and its runs.
struct ListedRecording {
  std::string name, host, recorded, probe, role;
  std::vector<RunRecord> runs;
};

// Each path's recording with its line of the table at table_path; a recording the table does not
// list, or a line whose role is neither "tuning" nor "held out", is bad input.
inline std::vector<ListedRecording> read_listed_recordings(const std::string &table_path,
                                                           const std::vector<std::string> &paths) {
  const auto table = read_recordings_table(table_path, 5);
  for (const auto &[name, fields] : table) {
    if (fields[4] != "tuning" && fields[4] != "held out") {
      throw InputError(table_path + ": " + name + ": the role is neither tuning nor held out");
    }
  }
  std::vector<ListedRecording> recordings;
  for (const std::string &path : paths) {
    auto line = table.find(recording_name(path));
    if (line == table.end()) throw InputError(path + ": not in " + table_path);
    const std::vector<std::string> &f = line->second;
    recordings.push_back({f[0], f[1], f[2], f[3], f[4], read_runs_csv(path)});
  }
  return recordings;
}

}  // namespace zel
