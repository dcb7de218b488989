// The files a run leaves in its output folder, each with the reporter that writes it: the one
// list that writing them, --help and the tests read.
#pragma once

#include <string>
#include <vector>

#include "results.h"

namespace zel {

struct ResultFile {
  const char *name;
  std::string (*write)(const Results &results);
  // The layout holds times only: a counted run writes none, and removes a stale one that would
  // be read as its own.
  bool times_only = false;
};

const std::vector<ResultFile> &result_files();

// Replaces the folder's result files with this run's as one set: the old set stays whole when
// one cannot be written. Throws InputError naming the folder and the file.
void write_result_files(const std::string &folder, const Results &results);

}  // namespace zel
