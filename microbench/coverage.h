// What the replay study's coverage rests on: the split of a recording into a window and the
// rounds beside it that it is judged against, whether a figure holds that noisy truth, tallies of
// what windows said with intervals over independent units, and synthetic recordings whose true
// values are known.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "run_record.h"
#include "selected_program.h"

namespace zel {

// The runs of the recorded rounds first..last: the window a short run replays.
inline std::vector<RunRecord> runs_within(const std::vector<RunRecord> &recording, int first,
                                          int last) {
  std::vector<RunRecord> within;
  for (const RunRecord &run : recording) {
    if (run.round >= first && run.round <= last) within.push_back(run);
  }
  return within;
}

// A window's truth comes from the rounds within this many window lengths of it on either side.
constexpr int truth_reach = 2;

// The runs of the rounds outside first..last but within reach rounds of them on either side: the
// truth a window is judged against. Taken from both sides alike and near the window, the truth
// moves with a slow drift of the machine's speed as the window does; the whole rest of a long
// recording would average the drift away and judge the window against another speed.
inline std::vector<RunRecord> runs_beside(const std::vector<RunRecord> &recording, int first,
                                          int last, int reach) {
  std::vector<RunRecord> beside;
  for (const RunRecord &run : recording) {
    bool before = run.round < first && run.round >= first - reach;
    bool after = run.round > last && run.round <= last + reach;
    if (before || after) beside.push_back(run);
  }
  return beside;
}

// A figure's truth: the estimate of the rounds beside the window, and how many rounds it rests
// on; none for a truth known exactly.
struct Truth {
  double value = NAN;
  int rounds = 0;
};

// Whether a truth from recorded rounds rests on at least as many rounds as the window's figure: a
// truth from fewer would widen the interval asked to hold it by more than sqrt(2) (holds), and the
// test could then hardly tell a too narrow interval from a right one. Such a figure has no truth.
inline bool sharp_enough(const Truth &truth, const RatioSummary &figure) {
  return truth.rounds == 0 || truth.rounds >= figure.rounds_used();
}

// Whether the window's figure holds its truth. A truth from recorded rounds is itself an estimate,
// as noisy per round as the window's: the window's estimate less the truth spreads
// sqrt(1 + window rounds / truth rounds) times as far as the window's own error. Each side of the
// interval is widened by that factor (on the log scale) before it is asked to hold the truth, so
// that a right interval holds a noisy truth as often as it would hold the exact one, and a short
// recording, whose rest is as noisy as its window, does not make the intervals look too narrow.
inline bool holds(const RatioSummary &figure, const Truth &truth) {
  const stats::Interval &interval = figure.interval;
  double widening =
      truth.rounds > 0 ? std::sqrt(1 + double(figure.rounds_used()) / truth.rounds) : 1;
  double low = interval.estimate * std::pow(interval.low / interval.estimate, widening);
  double high = interval.estimate * std::pow(interval.high / interval.estimate, widening);
  return low <= truth.value && truth.value <= high;
}

// The truth found for a figure by its key, or none.
inline const Truth *truth_at(const std::map<std::string, Truth> &truth, const std::string &key) {
  auto value = truth.find(key);
  return value == truth.end() ? nullptr : &value->second;
}

// How one figure counts against the truth found for it (none where the rounds beside its window
// gave no result): whether that truth is sharp enough to judge it, whether the figure was a result,
// and whether its interval holds the truth.
struct FigureCount {
  bool judged = false, answered = false, covered = false;
};

inline FigureCount count_figure(const RatioSummary &figure, const Truth *truth) {
  FigureCount count{truth && sharp_enough(*truth, figure), is_result(figure), false};
  count.covered = count.judged && count.answered && holds(figure, *truth);
  return count;
}

// What one unit (a window, or the windows of a recording) said about its figures: coverage over
// those that have a truth to hold, the answer rate over all of them, as answering needs no truth.
struct Coverage {
  int figures = 0;   // figures with a truth, answered or not
  int answered = 0;  // of them, those that were a result
  int covered = 0;   // of those, the ones whose interval holds the truth
  // Figures the rounds beside the window give no result for, or one from fewer rounds than the
  // window's own: left out of the coverage.
  int no_truth = 0;
  int answered_without_truth = 0;  // of them, those that were a result

  void add(const FigureCount &count) {
    if (!count.judged) {
      no_truth++, answered_without_truth += count.answered;
    } else {
      figures++, answered += count.answered, covered += count.covered;
    }
  }
  void add(const Coverage &other) {
    figures += other.figures, answered += other.answered, covered += other.covered;
    no_truth += other.no_truth, answered_without_truth += other.answered_without_truth;
  }
  double coverage() const { return answered ? double(covered) / answered : NAN; }
  double answer_rate() const {
    int all = figures + no_truth;
    return all ? double(answered + answered_without_truth) / all : NAN;
  }
};

struct Bounds {
  double low = NAN, high = NAN;
};

// The 95% percentile interval of the pooled coverage (covered over answered) of units drawn with
// replacement, resamples times, from a fixed seed: the units are what is independent (the
// recordings, or one recording's disjoint windows), not the figures. Resamples that answer
// nothing are skipped; NaN ends when no unit answered.
inline Bounds bootstrap_coverage(const std::vector<Coverage> &units, int resamples,
                                 std::uint64_t seed = 1) {
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<std::size_t> pick(0, units.empty() ? 0 : units.size() - 1);
  std::vector<double> coverages;
  for (int i = 0; i < resamples && !units.empty(); i++) {
    Coverage drawn;
    for (std::size_t j = 0; j < units.size(); j++) drawn.add(units[pick(generator)]);
    if (drawn.answered) coverages.push_back(drawn.coverage());
  }
  if (coverages.empty()) return {};
  std::sort(coverages.begin(), coverages.end());
  auto at = [&](double q) {
    return coverages[std::min(coverages.size() - 1, std::size_t(q * coverages.size()))];
  };
  return {at(0.025), at(0.975)};
}

// The probability of at most k successes in n trials of probability p.
inline double binomial_at_most(int k, int n, double p) {
  if (k < 0) return 0;
  if (k >= n) return 1;
  double sum = 0;
  for (int i = 0; i <= k; i++) {
    sum += std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) +
                    i * std::log(p) + (n - i) * std::log1p(-p));
  }
  return std::min(sum, 1.0);
}

// The Clopper-Pearson 95% interval of a proportion k of n, as if the n were independent: the
// figures of one window are not, so this is narrower than the truth and only a second figure.
inline Bounds clopper_pearson(int k, int n) {
  if (n == 0) return {};
  // The p at which binomial_at_most(at, n, p) falls to level, by bisection (it falls as p grows).
  auto solve = [n](int at, double level) {
    double low = 0, high = 1;
    for (int i = 0; i < 60; i++) {
      double mid = (low + high) / 2;
      (binomial_at_most(at, n, mid) > level ? low : high) = mid;
    }
    return (low + high) / 2;
  };
  // The lowest p under which k or more is still at least 2.5% likely, the highest under which k or
  // fewer is.
  return {k == 0 ? 0 : solve(k - 1, 0.975), k == n ? 1 : solve(k, 0.025)};
}

// How the rounds of a synthetic recording vary around each program's true time.
enum class Synthetic {
  independent,  // each run's own noise, independent from round to round
  correlated,   // the same noise, each program's an AR(0.6) process over the rounds
  slow_spells,  // independent noise, and spells of rounds 20-50% slower that the probe sees
  drift,        // independent noise around true times that wander slowly over the recording
};

// The names the study prints.
inline const char *synthetic_name(Synthetic kind) {
  switch (kind) {
    case Synthetic::independent:
      return "synthetic-independent";
    case Synthetic::correlated:
      return "synthetic-ar06";
    case Synthetic::slow_spells:
      return "synthetic-spells";
    case Synthetic::drift:
      return "synthetic-drift";
  }
  return "";
}

// A recording of the selection, every program in every round from 0 (the warm-up) to rounds, each
// run after a probe, all on CPU 0. Each program's true time is 0.75-1.65 s by its place in the
// selection (drifting by up to ±2% over 600 rounds in the drift kind); a run takes it times its
// noise (3% log-normal), and in a slow spell also the spell's slowdown, to a power of 0.5-1.5 by
// program, so that slow rounds move the ratios. The probe takes 2 ms times 2% noise and the whole
// slowdown. noisy false gives the true times alone, with fast probes: what the study's estimates
// of it should find. A fixed seed makes the same recording each time.
inline std::vector<RunRecord> synthetic_recording(const std::vector<SelectedProgram> &selection,
                                                  Synthetic kind, int rounds, bool noisy,
                                                  std::uint64_t seed = 1) {
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  const double run_noise = 0.03, probe_noise = 0.02, ar = 0.6;
  std::vector<double> carried(selection.size(), 0);
  double slowdown = 1;
  std::vector<RunRecord> recording;
  for (int round = 0; round <= rounds; round++) {
    if (kind == Synthetic::slow_spells) {
      // Spells start in one round of ten and last about three.
      if (slowdown == 1 && uniform(generator) < 0.1)
        slowdown = 1.2 + 0.3 * uniform(generator);
      else if (slowdown > 1 && uniform(generator) < 0.3)
        slowdown = 1;
    }
    for (std::size_t i = 0; i < selection.size(); i++) {
      double noise = run_noise * normal(generator);
      if (kind == Synthetic::correlated) {
        noise = carried[i] = ar * carried[i] + std::sqrt(1 - ar * ar) * noise;
      }
      double wander =
          kind == Synthetic::drift ? 0.02 * std::sin(2 * std::numbers::pi * round / 600.0 + i) : 0;
      double sensitivity = 0.5 + 0.25 * double(i % 5);
      double true_s = (0.75 + 0.225 * double(i % 5)) * std::exp(wander);
      double probe = 0.002 * std::exp(probe_noise * normal(generator)) * slowdown;
      RunRecord run{selection[i].program.name, round, int(i), {}};
      run.measurement.wall_s =
          noisy ? true_s * std::exp(noise) * std::pow(slowdown, sensitivity) : true_s;
      run.measurement.user_s = run.measurement.wall_s;
      run.probe_s = noisy ? probe : 0.002;
      run.cpu = 0;
      recording.push_back(run);
    }
  }
  return recording;
}

}  // namespace zel
