#include "stats.h"
#include "fast_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace zel::stats {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(Stats, SummariesOfSmallSamples) {
  struct Case {
    std::vector<double> values;
    double median, mean, stddev, mad;
    int outliers;
    double tenth, ninetieth;  // percentiles, between the order statistics around q·(n - 1)
  };
  const Case cases[] = {
      {{5}, 5, 5, 0, 0, 0, 5, 5},
      {{4, 2}, 3, 3, std::sqrt(2.0), 1, 0, 2.2, 3.8},
      {{3, 1, 2}, 2, 2, 1, 1, 0, 1.2, 2.8},
      {{1, 2, 3, 4}, 2.5, 2.5, std::sqrt(5.0 / 3), 1, 0, 1.3, 3.7},
      // Deviations 1,1,0,1,98: MAD 1, so only 100 lies beyond 3 × 1.4826.
      {{1, 2, 3, 4, 100}, 3, 22, std::sqrt(7610.0 / 4), 1, 1, 1.4, 61.6},
      // A MAD of 0 makes every value off the median an outlier.
      {{7, 7, 7, 8}, 7, 7.25, 0.5, 0, 1, 7, 7.7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    EXPECT_DOUBLE_EQ(median(c.values), c.median);
    EXPECT_DOUBLE_EQ(mean(c.values), c.mean);
    EXPECT_DOUBLE_EQ(stddev(c.values), c.stddev);
    EXPECT_DOUBLE_EQ(mad(c.values), c.mad);
    EXPECT_EQ(count_outliers(c.values), c.outliers);
    EXPECT_DOUBLE_EQ(quantile(c.values, 0.1), c.tenth);
    EXPECT_DOUBLE_EQ(quantile(c.values, 0.9), c.ninetieth);
  }
}

TEST(Stats, EmptySampleHasNoEstimate) {
  EXPECT_TRUE(std::isnan(median({})));
  EXPECT_TRUE(std::isnan(mean({})));
  EXPECT_TRUE(std::isnan(quantile({}, 0.5)));
  EXPECT_EQ(stddev({}), 0);
  EXPECT_EQ(count_outliers({}), 0);
  Interval interval = median_interval({});
  EXPECT_TRUE(std::isnan(interval.estimate));
  EXPECT_EQ(interval.confidence, 0);
  EXPECT_EQ(relative_half_width(interval), infinity);
}

TEST(Stats, GeometricMean) {
  EXPECT_DOUBLE_EQ(geometric_mean({2, 8}), 4);
  EXPECT_DOUBLE_EQ(geometric_mean({0.5, 2, 1}), 1);
}

// In logarithms the estimate is the mean of the terms' and each end lies the mean of their
// distances away when their errors move together, the root of the sum of their squares over their
// number when they are independent: 2 (-10%, +25%) with 8 (-20%, +0%) gives 4 (-15.1%, +11.8%)
// together, 4 (-11.6%, +11.8%) independent.
TEST(Stats, GeometricMeanIntervalCombinesTheTermsLogDistances) {
  struct Case {
    const char *name;
    std::vector<Interval> terms;
    TermErrors errors;
    Interval expected;
  };
  const double e = std::exp(0.1);
  const Case cases[] = {
      {"none", {}, TermErrors::independent, {NAN, -infinity, infinity, 0}},
      {"one term is itself", {{2, 1.5, 3, 0.96}}, TermErrors::independent, {2, 1.5, 3, 0.96}},
      {"asymmetric ends, together",
       {{2, 1.8, 2.5, 0.97}, {8, 6.4, 8, 0.96}},
       TermErrors::together,
       {4, 4 * std::sqrt(0.9 * 0.8), 4 * std::sqrt(1.25), 0.96}},
      {"asymmetric ends, independent",
       {{2, 1.8, 2.5, 0.97}, {8, 6.4, 8, 0.96}},
       TermErrors::independent,
       {4, 4 * std::exp(-std::hypot(std::log(0.9), std::log(0.8)) / 2), 4 * std::sqrt(1.25), 0.96}},
      {"two equal reaches, together",
       {{1, 1 / e, e, 0.95}, {4, 4 / e, 4 * e, 0.95}},
       TermErrors::together,
       {2, 2 / e, 2 * e, 0.95}},
      {"two equal reaches narrow by the root of two, independent",
       {{1, 1 / e, e, 0.95}, {4, 4 / e, 4 * e, 0.95}},
       TermErrors::independent,
       {2, 2 * std::exp(-0.1 / std::sqrt(2)), 2 * std::exp(0.1 / std::sqrt(2)), 0.95}},
      {"an unbounded term",
       {{2, 1.8, 2.5, 0.97}, {8, -infinity, infinity, 0}},
       TermErrors::independent,
       {4, -infinity, infinity, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Interval got = geometric_mean_interval(c.terms, c.errors);
    if (std::isnan(c.expected.estimate)) {
      EXPECT_TRUE(std::isnan(got.estimate));
    } else {
      EXPECT_NEAR(got.estimate, c.expected.estimate, 1e-12);
    }
    auto close = [](double a, double b) { return a == b || std::fabs(a - b) < 1e-12; };
    EXPECT_PRED2(close, got.low, c.expected.low);
    EXPECT_PRED2(close, got.high, c.expected.high);
    EXPECT_EQ(got.confidence, c.expected.confidence);
  }
}

// Coverage of [x(k), x(n+1-k)] is 1 - 2 P(Binomial(n, 1/2) <= k - 1).
TEST(Stats, MedianIntervalFromOrderStatistics) {
  struct Case {
    std::vector<double> values;
    double estimate, low, high, confidence;
  };
  const Case cases[] = {
      {{1, 2}, 1.5, -infinity, infinity, 0},
      // n = 5: even [x1, x5] covers only 1 - 2/32 = 93.75%.
      {{5, 4, 3, 2, 1}, 3, -infinity, infinity, 0},
      // n = 6: k = 1 covers 1 - 2/64.
      {{6, 1, 5, 2, 4, 3}, 3.5, 1, 6, 1 - 2.0 / 64},
      // n = 10: k = 2 covers 1 - 2 × 11/1024; k = 3 would cover only 1 - 2 × 56/1024.
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 5.5, 2, 9, 1 - 22.0 / 1024},
      // n = 17: k = 5 covers 1 - 2 × 3214/131072 = 95.1%; k = 6 would cover 85.7%.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
       9,
       5,
       13,
       1 - 2 * 3214.0 / 131072},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    Interval interval = median_interval(c.values);
    EXPECT_DOUBLE_EQ(interval.estimate, c.estimate);
    EXPECT_EQ(interval.low, c.low);
    EXPECT_EQ(interval.high, c.high);
    EXPECT_NEAR(interval.confidence, c.confidence, 1e-12);
  }
}

// The same twelve values rising through the run, and interleaved so that every batch of two has
// the median 6.5: only the drift widens the interval beyond the order statistics' [3, 10].
TEST(Stats, BatchedMedianIntervalWidensForDrift) {
  struct Case {
    std::vector<double> values;
    int batches;
    double low, high, confidence;
  };
  const double plain_12 = 1 - 2 * 79.0 / 4096, six_batches = 1 - 2.0 / 64;
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 1.5, 11.5, six_batches},
      {{1, 12, 2, 11, 3, 10, 4, 9, 5, 8, 6, 7}, 6, 3, 10, six_batches},
      // Fewer than two values per batch: the order statistics alone.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 7, 3, 10, plain_12},
      // Three batch medians give no exact interval.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3, -infinity, infinity, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values) + " in " + std::to_string(c.batches));
    Interval interval = batched_median_interval(c.values, c.batches);
    EXPECT_DOUBLE_EQ(interval.estimate, 6.5);
    EXPECT_EQ(interval.low, c.low);
    EXPECT_EQ(interval.high, c.high);
    EXPECT_NEAR(interval.confidence, c.confidence, 1e-12);
  }
  EXPECT_EQ(batched_median_interval({}, 6).confidence, 0);
}

TEST(Stats, VerdictAgainstOnePercentBand) {
  struct Case {
    double low, high;
    Verdict verdict;
  };
  const Case cases[] = {
      {1.02, 1.05, Verdict::slower},        {0.90, 0.98, Verdict::faster},
      {0.995, 1.005, Verdict::same},        {0.99, 1.01, Verdict::same},
      {1.005, 1.02, Verdict::inconclusive}, {0.98, 1.02, Verdict::inconclusive},
      {0.97, 0.995, Verdict::inconclusive}, {-infinity, infinity, Verdict::inconclusive},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.low << ", " << c.high << "]");
    EXPECT_EQ(ratio_verdict(Interval{(c.low + c.high) / 2, c.low, c.high, 0.95}, 0.01), c.verdict);
  }
}

TEST(Stats, RelativeHalfWidthTakesTheFartherEnd) {
  EXPECT_NEAR(relative_half_width(Interval{2, 1.9, 2.02, 0.95}), 0.05, 1e-12);
  EXPECT_NEAR(relative_half_width(Interval{2, 1.98, 2.1, 0.95}), 0.05, 1e-12);
}

// p by hand: z = (|U - n1 n2 / 2| - 0.5) / sigma, sigma² = n1 n2 / 12 ((n + 1) - Σ(t³ - t) / (n (n
// - 1))).
TEST(Stats, QuantileRatioOfPairs) {
  struct Case {
    std::vector<double> numerator, denominator;
    double estimate;
    bool bounded;
  };
  // The 20% quantile of 1..10 lies at 1.8 between the order statistics 2 and 3: 2.8.
  const Case cases[] = {
      {{}, {}, std::nan(""), false},
      {{4}, {2}, 2, false},
      {{1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, 1.8, false},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2.8, true},
      // A slow spell in one round moves neither low quantile.
      {{2, 2, 2, 2, 2, 2, 2, 9}, {1, 1, 1, 1, 1, 1, 5, 1}, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.numerator));
    Interval interval = quantile_ratio(c.numerator, c.denominator, 0.2);
    if (std::isnan(c.estimate)) {
      EXPECT_TRUE(std::isnan(interval.estimate));
    } else {
      EXPECT_DOUBLE_EQ(interval.estimate, c.estimate);
    }
    EXPECT_EQ(interval.confidence > 0, c.bounded);
    if (c.bounded) {
      EXPECT_LE(interval.low, interval.estimate);
      EXPECT_GE(interval.high, interval.estimate);
      Interval again = quantile_ratio(c.numerator, c.denominator, 0.2);
      EXPECT_EQ(again.low, interval.low);  // seeded: a pure function
      EXPECT_EQ(again.high, interval.high);
    }
  }
}

// The definition, pair by pair: every Walsh average built and sorted.
Interval pairwise_signed_rank(const std::vector<double> &ratios) {
  std::vector<double> walsh;
  for (size_t i = 0; i < ratios.size(); i++) {
    for (size_t j = i; j < ratios.size(); j++) {
      walsh.push_back((std::log(ratios[i]) + std::log(ratios[j])) / 2);
    }
  }
  std::sort(walsh.begin(), walsh.end());
  size_t count = walsh.size();
  double centre = count % 2 ? walsh[count / 2] : (walsh[count / 2 - 1] + walsh[count / 2]) / 2;
  double n = ratios.size();
  double cut =
      std::floor(n * (n + 1) / 4 - 1.959963984540054 * std::sqrt(n * (n + 1) * (2 * n + 1) / 24));
  if (ratios.size() < 6 || cut < 1) return Interval{std::exp(centre), -infinity, infinity, 0};
  size_t k = static_cast<size_t>(cut);
  return Interval{std::exp(centre), std::exp(walsh[k - 1]), std::exp(walsh[count - k]), 0.95};
}

// n times drawn around scale, with the spread and the ties of a timer's resolution.
std::vector<double> times(size_t n, double scale, unsigned seed, double resolution = 0) {
  std::mt19937 random(seed);
  std::lognormal_distribution<double> spread(0, 0.05);
  std::vector<double> values;
  for (size_t i = 0; i < n; i++) {
    double value = scale * spread(random);
    values.push_back(resolution > 0 ? std::ceil(value / resolution) * resolution : value);
  }
  return values;
}

// The estimator selects from the pairs without building them; the results must be the very
// doubles the definition gives.
TEST(Stats, SignedRankIntervalGivesExactlyWhatItsPairwiseDefinitionGives) {
  struct Case {
    const char *name;
    std::vector<double> ratios;
  };
  const Case cases[] = {
      {"one", {2}},
      {"two", {3, 1}},
      {"three equal", {1, 1, 1}},
      {"all equal", {4, 4, 4, 4, 4, 4, 4, 4}},
      {"unsorted, odd count", {1.3, 0.7, 1.1, 0.9, 1.2}},
      {"unsorted, seven", {2.1, 1.9, 2.4, 1.7, 2.2, 2.0, 1.8}},
      {"even count", {1.1, 0.9, 1.4, 1.3, 1.0, 1.6}},
      {"heavy ties", {1, 2, 2, 3, 3, 3, 4, 4, 1, 2, 3, 4}},
      {"heavy ties, odd count", {2, 2, 3, 3, 4, 4, 5, 5, 2, 3, 4}},
      {"many", times(200, 1.0, 1)},
      {"timer resolution", times(90, 0.004, 3, 1e-4)},
      {"timer resolution, odd count", times(75, 0.0042, 4, 1e-4)},
      {"odd, many", times(151, 1.0, 5)},
      {"even, many", times(150, 1.01, 6)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Interval got = signed_rank_interval(c.ratios), want = pairwise_signed_rank(c.ratios);
    EXPECT_EQ(got.estimate, want.estimate);
    EXPECT_EQ(got.low, want.low);
    EXPECT_EQ(got.high, want.high);
    EXPECT_EQ(got.confidence, want.confidence);
  }
  // Where the ratios have no order there is nothing to select, and no estimate.
  const std::vector<double> impossible[] = {{1, 0, 2}, {1, -1, 2}, {1, infinity, 2}, {1, NAN, 2}};
  for (const std::vector<double> &values : impossible) {
    EXPECT_TRUE(std::isnan(signed_rank_interval(values).estimate));
  }
}

TEST(MachineState, ProbesAreSmoothedByTheirNeighboursInTime) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> probes;
    int reach;
    std::vector<double> smoothed;
  };
  const Case cases[] = {
      {{}, 2, {}},
      {{3}, 2, {3}},
      {{3, 1}, 2, {2, 2}},
      // A lone slow probe in a fast spell is smoothed away; a spell of three is kept, its edges
      // halfway where the window holds two of each.
      {{1, 1, 9, 1, 1}, 2, {1, 1, 1, 1, 1}},
      {{1, 1, 9, 9, 9, 1, 1}, 2, {1, 5, 9, 9, 9, 5, 1}},
      {{1, 5, 2}, 0, {1, 5, 2}},
      // A probe that failed leaves the medians; alone, it stays.
      {{1, nan, 3}, 1, {1, 2, 3}},
      {{nan}, 2, {nan}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.probes));
    std::vector<double> smoothed = smoothed_probes(c.probes, c.reach);
    ASSERT_EQ(smoothed.size(), c.smoothed.size());
    for (size_t i = 0; i < smoothed.size(); i++) {
      if (std::isnan(c.smoothed[i])) {
        EXPECT_TRUE(std::isnan(smoothed[i]));
      } else {
        EXPECT_DOUBLE_EQ(smoothed[i], c.smoothed[i]);
      }
    }
  }
}

TEST(MachineState, FastLevelIsTheFifthPercentile) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> twenty_one;
  for (int i = 20; i >= 0; i--) twenty_one.push_back(10 + i);
  struct Case {
    std::vector<double> smoothed;
    double level;
  };
  const Case cases[] = {
      {{}, nan},     {{nan, infinity}, nan}, {{4}, 4},
      {{4, 2}, 2.1}, {twenty_one, 11},       {{nan, 4, 2}, 2.1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.smoothed));
    if (std::isnan(c.level)) {
      EXPECT_TRUE(std::isnan(fast_level(c.smoothed, 0.05)));
    } else {
      EXPECT_DOUBLE_EQ(fast_level(c.smoothed, 0.05), c.level);
    }
  }
  EXPECT_DOUBLE_EQ(fast_threshold(2, 0.08), 2.16);
}

}  // namespace
}  // namespace zel::stats
