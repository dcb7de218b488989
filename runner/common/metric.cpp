/*
 * Turns a metric into its name and back by searching metric_words.
 */
#include "metric.h"

namespace zel {

const char *metric_name(Metric metric) {
  return words_in(metric_words, metric).name;
}

std::optional<Metric> metric_named(const std::string &name) {
  return value_named(metric_words, name);
}

}  // namespace zel
