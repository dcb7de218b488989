// What a run measures: wall time (the default), or executed instructions counted under
// cachegrind, which do not move with the machine's load.
#pragma once

#include <optional>
#include <string>

namespace zel {

enum class Metric { time, instructions };

const char *metric_name(Metric metric);  // "time", "instructions"
// The metric of that name, or nothing.
std::optional<Metric> metric_named(const std::string &name);

}  // namespace zel
