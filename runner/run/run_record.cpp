/*
 * Decides which runs count and reads a run's value under a metric.
 */
#include "run_record.h"

#include <cmath>

namespace zel {

bool stands(const RunRecord &record) {
  // False for given_up too, though no replacement run follows it.
  return record.repeated == RepeatReason::none;
}

bool enters_statistics(const RunRecord &record) {
  return stands(record) && record.round > 0 && record.measurement.outcome == Outcome::ok;
}

double value_under(Metric metric, const Measurement &measurement) {
  if (metric == Metric::time) return measurement.wall_s;
  // NaN, since 0 would pass for a real count.
  return measurement.instructions ? static_cast<double>(*measurement.instructions) : NAN;
}

}  // namespace zel
