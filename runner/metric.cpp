/*
 * Turns a metric into its name and back; the reverse lookup compares against metric_name, so each
 * spelling stands in one place.
 */
#include "metric.h"

namespace zel {

const char *metric_name(Metric metric) {
  switch (metric) {
    case Metric::time:
      return "time";
    case Metric::instructions:
      return "instructions";
  }
  return "?";
}

std::optional<Metric> metric_named(const std::string &name) {
  for (Metric metric : {Metric::time, Metric::instructions}) {
    if (name == metric_name(metric)) return metric;
  }
  return std::nullopt;
}

}  // namespace zel
