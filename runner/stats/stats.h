// Statistics over samples of run times and time ratios. Pure functions: every one is defined for
// n = 0, 1 and 2 (NaN where no estimate exists, an unbounded interval where no exact one does).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enum_words.h"

namespace zel::stats {

double median(std::vector<double> values);
double mean(const std::vector<double> &values);
// The q-quantile (0 <= q <= 1), interpolated linearly between the order statistics around
// q·(n - 1).
double quantile(std::vector<double> values, double q);
// The sample standard deviation (n - 1 in the denominator); 0 below two values.
double stddev(const std::vector<double> &values);
// The median absolute deviation from the median, unscaled.
double mad(const std::vector<double> &values);
// Values farther from the median than 3 scaled MADs (1.4826 × MAD, the normal-consistent scale).
// With a MAD of 0 every value off the median counts.
int count_outliers(const std::vector<double> &values);
// For each value, whether it is such an outlier.
std::vector<bool> outliers(const std::vector<double> &values);
double geometric_mean(const std::vector<double> &values);

struct Interval {
  double estimate = 0;
  double low = 0;
  double high = 0;
  double confidence = 0;  // the interval's exact coverage; 0 when it is unbounded
};

// The median with its distribution-free interval [x(k), x(n+1-k)] from order statistics, k the
// largest rank whose binomial coverage is still at least 95%. Below 6 values no such k exists and
// the interval is unbounded.
Interval median_interval(std::vector<double> values);

// The median with an interval that also answers for a drift during the run: the hull of
// median_interval over the values and median_interval over the medians of `batches` consecutive
// runs of them, taken in the order they were measured. With 6 batches the second interval is the
// lowest to the highest batch median; for independent values each batch median lies on either
// side of the median with probability one half, so it covers 1 - 2 / 2^6 = 96.9%. A drift moves
// the batch medians apart and widens it. Below 2 values per batch it is median_interval.
Interval batched_median_interval(const std::vector<double> &values_in_order, int batches);

// How the errors of the terms of a geometric mean go together, which sets how far its interval
// reaches: independent errors partly cancel in the mean, errors that move together do not.
enum class TermErrors { independent, together };

// The geometric mean of positive estimates, with an interval from theirs: in logarithms, the mean
// of the estimates, and each end as far from it as the root of the sum of the squares of the
// terms' distances to that end over their number (independent), or as the mean of those distances
// (together: it bounds the spread of their mean however their errors go together, and is the
// wider). Unbounded when a term is or there are none; its confidence is the lowest of the terms'.
Interval geometric_mean_interval(const std::vector<Interval> &terms, TermErrors errors);

// The Hodges-Lehmann centre of ratios (the median of the Walsh averages of their logarithms),
// with the 95% interval of the Wilcoxon signed-rank test (normal approximation of its critical
// rank). It assumes the logarithms are symmetric about their centre. Below 6 values it is
// unbounded. The averages are selected from, never built: O(n log n) time, O(n) memory. A ratio
// that is not positive and finite leaves no estimate (NaN).
Interval signed_rank_interval(const std::vector<double> &ratios);

// The ratio of the q-quantiles of two paired samples (numerator[i] and denominator[i] taken in
// one round), with a percentile bootstrap interval from resampling the pairs. The generator is
// seeded, so the result is a pure function of the arguments. Below 6 pairs it is unbounded.
Interval quantile_ratio(const std::vector<double> &numerator,
                        const std::vector<double> &denominator, double q, int resamples = 1000,
                        std::uint64_t seed = 1);

// The largest relative distance of an interval's ends from its estimate; infinite when unbounded.
double relative_half_width(const Interval &interval);

enum class Verdict { faster, slower, same, inconclusive, enumerator_count };
// Every verdict's spellings, the only place they are written.
inline constexpr EnumWords<Verdict> verdict_words[] = {
    {Verdict::faster, "faster", "faster"},
    {Verdict::slower, "slower", "slower"},
    {Verdict::same, "same", "same"},
    {Verdict::inconclusive, "inconclusive", "inconclusive"},
};
static_assert(covers_enum(verdict_words));
const char *verdict_name(Verdict verdict);
// A ratio (build / reference) is slower or faster only when its whole interval lies beyond
// 1 ± band, the same when the whole interval lies within it.
Verdict ratio_verdict(const Interval &ratio, double band);

}  // namespace zel::stats
