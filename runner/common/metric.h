// What a run measures: wall time, or executed instructions counted under cachegrind, which do
// not move with the machine's load.
#pragma once

#include <optional>
#include <string>

#include "enum_words.h"

namespace zel {

enum class Metric { time, instructions, enumerator_count };

// Every metric's spellings, the only place they are written.
inline constexpr EnumWords<Metric> metric_words[] = {
    {Metric::time, "time", "time"},
    {Metric::instructions, "instructions", "instructions"},
};
static_assert(covers_enum(metric_words));

const char *metric_name(Metric metric);  // "time", "instructions"
// The metric of that name, or nothing.
std::optional<Metric> metric_named(const std::string &name);

}  // namespace zel
