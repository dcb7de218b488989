// The command line of zelbench.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input_error.h"
#include "metric.h"

namespace zel {

struct Options {
  std::vector<std::string> filters;
  bool list = false;
  bool help = false;
  int min_rounds = 10;
  double budget_s = 90;
  double precision_percent = 1;
  int warmup = 1;
  double timeout_s = 60;
  std::optional<int> pin_cpu;
  bool pin_none = false;  // --pin none: no pinning and no probe
  std::optional<std::uint64_t> seed;
  std::optional<std::string> output_dir;
  std::optional<std::string> compare;
  std::optional<std::string> history;  // the folder of entries over time
  std::optional<double> fail_on_regression;
  std::optional<std::string> manifest;
  std::optional<std::string> bin_dir;
  Metric metric = Metric::time;
};

// Throws InputError naming the option and the problem.
Options parse_options(const std::vector<std::string> &args);
std::string help_text();

}  // namespace zel
