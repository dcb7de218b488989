#include "stats.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <limits>
#include <random>

namespace zel::stats {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double z95 = 1.959963984540054;

double sorted_median(const std::vector<double> &sorted) {
  size_t n = sorted.size();
  if (n == 0) return nan;
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// P(X = i) for X ~ Binomial(n, 1/2), through logarithms so large n does not underflow.
double binomial_half_pmf(int n, int i) {
  return std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) -
                  n * std::log(2.0));
}

Interval unbounded(double estimate) {
  return Interval{estimate, -infinity, infinity, 0};
}

// quantile() of a sample that is not empty, reordering it in place.
double quantile_in_place(std::vector<double> &values, double q) {
  double place = q * (values.size() - 1);
  size_t below = static_cast<size_t>(place);
  std::nth_element(values.begin(), values.begin() + below, values.end());
  double low = values[below];
  if (below + 1 >= values.size()) return low;
  double high = *std::min_element(values.begin() + below + 1, values.end());
  return low + (place - below) * (high - low);
}

// The k-th smallest (from 0) of the cells of a matrix given by value(i, j), whose rows i < rows
// span the columns first(i) <= j < columns, first(i) never falling as i grows, and whose values
// never fall along a row or down a column. The matrix is never built: each row keeps the columns
// still in the running, a pivot is drawn from them at random, the cells below it and up to it
// are counted along the staircase that separates them (O(rows + columns)), and the rows are
// narrowed to the side that holds the k-th. Each round drops the pivot and, expected, a good
// share of the rest, so O(log cells) rounds do: O(n log n) time, O(n) memory.
template <typename First, typename Value>
double select_cell(size_t rows, size_t columns, const First &first, const Value &value,
                   std::uint64_t k) {
  std::vector<size_t> low(rows), high(rows, columns), below(rows), up_to(rows);
  for (size_t i = 0; i < rows; i++) low[i] = first(i);
  // For each row, the first column whose value is not below the pivot (or, strictly, above it):
  // a column that never moves right as the rows' values grow.
  auto staircase = [&](double pivot, bool strictly, std::vector<size_t> &ends) {
    std::uint64_t count = 0;
    for (size_t i = 0, j = columns; i < rows; i++) {
      j = std::max(j, first(i));
      while (j > first(i) && (strictly ? value(i, j - 1) > pivot : value(i, j - 1) >= pivot)) {
        j--;
      }
      ends[i] = j;
      count += j - first(i);
    }
    return count;
  };
  std::mt19937_64 random(1);
  for (;;) {
    std::uint64_t left = 0;
    for (size_t i = 0; i < rows; i++) left += high[i] - low[i];
    std::uint64_t pick = random() % left;
    size_t row = 0;
    for (; pick >= high[row] - low[row]; row++) pick -= high[row] - low[row];
    double pivot = value(row, low[row] + pick);
    std::uint64_t count_below = staircase(pivot, false, below);
    std::uint64_t count_up_to = staircase(pivot, true, up_to);
    if (k >= count_below && k < count_up_to) return pivot;
    for (size_t i = 0; i < rows; i++) {
      if (k < count_below) {
        high[i] = std::max(low[i], std::min(high[i], below[i]));
      } else {
        low[i] = std::min(high[i], std::max(low[i], up_to[i]));
      }
    }
  }
}

// Logarithms of positive finite values, the only ones whose pairs order as the selection needs
// (a NaN, or infinity less infinity, would hold no place in the order).
bool all_finite(const std::vector<double> &logs) {
  return std::all_of(logs.begin(), logs.end(), [](double value) { return std::isfinite(value); });
}

// The median of the cells as the sorted list of them gives it, and the cells of ranks k and
// count + 1 - k from 1 (the ends of an order-statistics interval), by select.
template <typename Select>
std::array<double, 3> median_and_ends(std::uint64_t count, std::uint64_t k, const Select &select) {
  double median = count % 2 ? select(count / 2) : (select(count / 2 - 1) + select(count / 2)) / 2;
  if (k < 1) return {median, nan, nan};
  return {median, select(k - 1), select(count - k)};
}

}  // namespace

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return sorted_median(values);
}

double quantile(std::vector<double> values, double q) {
  return values.empty() ? nan : quantile_in_place(values, q);
}

double mean(const std::vector<double> &values) {
  if (values.empty()) return nan;
  double sum = 0;
  for (double value : values) sum += value;
  return sum / values.size();
}

double stddev(const std::vector<double> &values) {
  if (values.size() < 2) return 0;
  double centre = mean(values);
  double squares = 0;
  for (double value : values) squares += (value - centre) * (value - centre);
  return std::sqrt(squares / (values.size() - 1));
}

double mad(const std::vector<double> &values) {
  if (values.empty()) return nan;
  double centre = median(values);
  std::vector<double> deviations;
  for (double value : values) deviations.push_back(std::fabs(value - centre));
  return median(deviations);
}

std::vector<bool> outliers(const std::vector<double> &values) {
  std::vector<bool> flags;
  if (values.empty()) return flags;
  double centre = median(values);
  double limit = 3 * 1.4826 * mad(values);
  for (double value : values) flags.push_back(std::fabs(value - centre) > limit);
  return flags;
}

int count_outliers(const std::vector<double> &values) {
  std::vector<bool> flags = outliers(values);
  return static_cast<int>(std::count(flags.begin(), flags.end(), true));
}

double geometric_mean(const std::vector<double> &values) {
  if (values.empty()) return nan;
  double logs = 0;
  for (double value : values) logs += std::log(value);
  return std::exp(logs / values.size());
}

Interval geometric_mean_interval(const std::vector<Interval> &terms, TermErrors errors) {
  if (terms.empty()) return unbounded(nan);
  double centre = 0, below = 0, above = 0, confidence = 1;
  for (const Interval &term : terms) centre += std::log(term.estimate);
  centre /= terms.size();
  // Each side's distances, added as they are (together) or as their squares (independent).
  auto add = [errors](double &sum, double distance) {
    sum += errors == TermErrors::independent ? distance * distance : distance;
  };
  for (const Interval &term : terms) {
    if (term.confidence == 0) return unbounded(std::exp(centre));
    add(below, std::log(term.estimate) - std::log(term.low));
    add(above, std::log(term.high) - std::log(term.estimate));
    confidence = std::min(confidence, term.confidence);
  }
  if (errors == TermErrors::independent) below = std::sqrt(below), above = std::sqrt(above);
  return Interval{std::exp(centre), std::exp(centre - below / terms.size()),
                  std::exp(centre + above / terms.size()), confidence};
}

Interval median_interval(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  int n = static_cast<int>(values.size());
  double estimate = sorted_median(values);
  int best_rank = 0;
  double best_coverage = 0;
  // P(X <= k - 1), one term added as k grows, so that the search stays linear in n (the replay
  // study's truths span thousands of rounds).
  double below = 0;
  for (int k = 1; 2 * k <= n; k++) {
    below += binomial_half_pmf(n, k - 1);
    double coverage = 1 - 2 * below;
    if (coverage < 0.95) break;
    best_rank = k;
    best_coverage = coverage;
  }
  if (best_rank == 0) return unbounded(estimate);
  return Interval{estimate, values[best_rank - 1], values[n - best_rank], best_coverage};
}

Interval batched_median_interval(const std::vector<double> &values_in_order, int batches) {
  Interval interval = median_interval(values_in_order);
  size_t n = values_in_order.size();
  if (batches < 1 || n < 2 * static_cast<size_t>(batches)) return interval;
  std::vector<double> medians;
  for (size_t batch = 0; batch < static_cast<size_t>(batches); batch++) {
    auto from = values_in_order.begin() + n * batch / batches;
    auto to = values_in_order.begin() + n * (batch + 1) / batches;
    medians.push_back(median(std::vector<double>(from, to)));
  }
  Interval over_batches = median_interval(medians);
  if (over_batches.confidence == 0) return unbounded(interval.estimate);
  interval.low = std::min(interval.low, over_batches.low);
  interval.high = std::max(interval.high, over_batches.high);
  interval.confidence = std::max(interval.confidence, over_batches.confidence);
  return interval;
}

Interval signed_rank_interval(const std::vector<double> &ratios) {
  size_t n = ratios.size();
  if (n == 0) return unbounded(nan);
  std::vector<double> logs;
  for (double ratio : ratios) logs.push_back(std::log(ratio));
  if (!all_finite(logs)) return unbounded(nan);
  std::sort(logs.begin(), logs.end());
  // The Walsh averages, pairs i <= j of the sorted logarithms.
  auto walsh = [&](std::uint64_t rank) {
    return select_cell(
        n, n, [](size_t i) { return i; },
        [&](size_t i, size_t j) { return (logs[i] + logs[j]) / 2; }, rank);
  };
  double size = static_cast<double>(n);
  double cut =
      std::floor(size * (size + 1) / 4 - z95 * std::sqrt(size * (size + 1) * (2 * size + 1) / 24));
  bool bounded = n >= 6 && cut >= 1;
  auto [centre, low, high] = median_and_ends(std::uint64_t{n} * (n + 1) / 2,
                                             bounded ? static_cast<std::uint64_t>(cut) : 0, walsh);
  if (!bounded) return unbounded(std::exp(centre));
  return Interval{std::exp(centre), std::exp(low), std::exp(high), 0.95};
}

Interval quantile_ratio(const std::vector<double> &numerator,
                        const std::vector<double> &denominator, double q, int resamples,
                        std::uint64_t seed) {
  size_t n = std::min(numerator.size(), denominator.size());
  if (n == 0) return unbounded(nan);
  std::vector<double> top(numerator.begin(), numerator.begin() + n);
  std::vector<double> bottom(denominator.begin(), denominator.begin() + n);
  double estimate = quantile_in_place(top, q) / quantile_in_place(bottom, q);
  if (n < 6) return unbounded(estimate);
  std::mt19937_64 random(seed);
  std::vector<double> ratios(resamples);
  for (double &ratio : ratios) {
    for (size_t i = 0; i < n; i++) {
      size_t pick = random() % n;
      top[i] = numerator[pick];
      bottom[i] = denominator[pick];
    }
    ratio = quantile_in_place(top, q) / quantile_in_place(bottom, q);
  }
  return Interval{estimate, quantile_in_place(ratios, 0.025), quantile_in_place(ratios, 0.975),
                  0.95};
}

double relative_half_width(const Interval &interval) {
  if (interval.confidence == 0 || !(interval.estimate > 0)) return infinity;
  return std::max(interval.high / interval.estimate - 1, 1 - interval.low / interval.estimate);
}

const char *verdict_name(Verdict verdict) {
  return words_in(verdict_words, verdict).name;
}

Verdict ratio_verdict(const Interval &ratio, double band) {
  if (ratio.low > 1 + band) return Verdict::slower;
  if (ratio.high < 1 - band) return Verdict::faster;
  if (ratio.low >= 1 - band && ratio.high <= 1 + band) return Verdict::same;
  return Verdict::inconclusive;
}

}  // namespace zel::stats
