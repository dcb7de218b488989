// The tables beside the recordings (microbench/recordings/*.tsv), which the studies read: one line
// per recording, its name first, then what the table says of it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "input_error.h"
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

}  // namespace zel
