// The command line of zelbench.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "defaults.h"
#include "input_error.h"
#include "metric.h"

namespace zel {

struct Options {
  std::vector<std::string> filters;
  bool list = false;
  bool help = false;
  std::optional<int> min_rounds;  // --rounds; none: the default minimum, which may shrink
  double budget_s = defaults::budget_s;  // defaults::against_budget_s with --against
  double precision_percent = defaults::precision_percent;
  int warmup = defaults::warmup;
  double timeout_s = defaults::timeout_s;
  std::optional<int> pin_cpu;
  bool pin_none = false;  // --pin none: no pinning; timed runs are still probed
  std::optional<std::uint64_t> seed;
  std::optional<std::string> output_dir;
  std::optional<std::string> compare;
  std::optional<std::string> history;  // the folder of entries over time
  std::optional<double> fail_on_regression;
  std::optional<std::string> manifest;
  std::optional<std::string> bin_dir;
  std::optional<std::string> against;  // the second build's folder of programs
  Metric metric = defaults::metric;
};

// Throws InputError naming the option and the problem.
Options parse_options(const std::vector<std::string> &args);
std::string help_text();  // with the defaults of defaults.h

}  // namespace zel
