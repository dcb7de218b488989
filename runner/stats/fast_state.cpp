/*
 * Smooths noisy probe times with a sliding median and derives from them the level and upper limit
 * of the fast state, ignoring non-finite probes wherever a finite one is at hand.
 */
#include "fast_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats.h"

namespace zel::stats {
namespace {

std::vector<double> finite_only(const std::vector<double> &values) {
  std::vector<double> finite;
  std::copy_if(values.begin(), values.end(), std::back_inserter(finite),
               [](double value) { return std::isfinite(value); });
  return finite;
}

}  // namespace

std::vector<double> smoothed_probes(const std::vector<double> &in_order, int reach) {
  std::vector<double> smoothed;
  smoothed.reserve(in_order.size());
  for (size_t i = 0; i < in_order.size(); i++) {
    // The comparison keeps the unsigned subtraction from wrapping near the start. With reach 2 and
    // ten probes, place 1 takes 0 to 3 and place 9 takes 7 to 9.
    size_t first = i > static_cast<size_t>(reach) ? i - reach : 0;
    size_t last = std::min(in_order.size(), i + reach + 1);
    std::vector<double> near = finite_only({in_order.begin() + first, in_order.begin() + last});
    smoothed.push_back(near.empty() ? in_order[i] : median(near));
  }
  return smoothed;
}

double fast_level(const std::vector<double> &smoothed, double quantile) {
  return stats::quantile(finite_only(smoothed), quantile);
}

double fast_threshold(double level, double margin) {
  return level * (1 + margin);
}

}  // namespace zel::stats
