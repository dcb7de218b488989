// Every tuned constant of judging runs, in one place: the fast state (how probes are smoothed,
// where the fast level lies, how far above it a run is still fast, how much of its wall time a
// fast run spends on its CPU, how many earlier runs teach the level) and the estimates (how many
// rounds in one state make one, how many batches answer for a drift, how near 1 is no difference)
// and which programs vary by themselves. The runner judges by the defaults; a study judges by
// variants of them.
#pragma once

#include <cstddef>

#include "stats.h"

namespace zel {

// How an estimate and its interval are made from a quantity's values.
enum class Estimator {
  // The median, its order-statistics interval widened to the range of the batch medians.
  batched_median,
  // The Hodges-Lehmann centre with the signed-rank interval (batches unused): narrower, but it
  // assumes the values' logarithms symmetric and ignores a drift. The replay study's alternative.
  signed_rank,
};

// How the spreads that name a program varying by itself are taken from its values.
enum class SpreadOf {
  // Each value over its round's shared factor: the median, over the programs with a value in the
  // round, of that value over the program's median; a round of fewer than three such programs has
  // none and its values are left out. A stretch of a busy machine slows every program of a round
  // alike, so it lifts no program's spread, and a program that varies by itself stands out from
  // the others however busy the machine was.
  within_rounds,
  // The values as they are (the replay study's alternative): a busy machine's noise lifts every
  // program's spread, the others' median with it, until one that varies by itself no longer
  // stands five times above it.
  raw,
};

struct JudgeRules {
  // Each probe is smoothed to the median of the probes this many places before and after it on
  // the same CPU: one probe is noisy (about 5%).
  int smoothing_reach = 2;
  // A CPU's fast level is this quantile of its smoothed probes: low enough to find the fast state
  // in a run that spent only a short time in it, high enough that a lone fast outlier does not
  // set it.
  double level_quantile = 0.05;
  // How far above the fast level a smoothed probe may lie and still be in the fast state. The
  // probe's own noise is about 5%, the slow states lie 25-50% above the fast one.
  double fast_margin = 0.08;
  // A run whose CPU time (user and system) falls below this share of its wall time was off its CPU
  // for part of it: something else ran there. On a machine of many CPUs a short probe before the
  // run rarely meets what shares the CPU during it, so such a run is slow whatever its probe; a
  // quiet run keeps 0.98-1.00 of its wall time. A run without CPU times is judged by its probe.
  double least_cpu_share = 0.95;
  // A machine's learned level is the lowest of its last this many runs' own levels.
  std::size_t learned_rows = 10;
  // The fewest rounds in one state that make an estimate in that state, the fewest that give a
  // 95% interval: below it a ratio's fast-state value is no result (state-limited), its slow-state
  // value is not given, and a comparison's side is too few runs to tell. The replay study found
  // 10 no safer and state-limited far more often.
  int min_state_rounds = 6;
  // An estimate's interval is widened to the range of the medians of this many consecutive
  // batches of its rounds, so that a drift during the run widens it; 0 for none.
  int batches = 6;
  Estimator estimator = Estimator::batched_median;
  // Ratios within 1 ± this are taken as no difference: the verdicts, the comparisons with earlier
  // runs and the charts' grey band around 1 all use it.
  double equivalence_band = 0.01;
  // A ratio whose fast-state and slow-state estimates agree, each within the other's interval and
  // the two within the equivalence band of each other, is one the machine's state does not move:
  // its estimate comes from every round, so no round is thrown away, even where its fast rounds
  // are too few for a result of their own. The fewest fast rounds that can show agreement; 0:
  // always from the fast state alone.
  int least_fast_rounds_to_agree = 3;
  // A suite score's estimate from its workloads' estimates, each from its own fast-state rounds;
  // false: from the rounds in which all of its workloads were fast, which grow rare as workloads
  // are added (the replay study's alternative).
  bool scores_from_workloads = true;
  // How far a suite score's interval reaches from its workloads' intervals: as far as the mean of
  // their reaches (in logarithms), which holds whatever their errors share. Their errors are not
  // independent: a drift of the machine between a run and the rounds beside it moves the ratios of
  // several workloads alike, and TermErrors::independent, the narrower root of the sum of squares,
  // covers too seldom (the replay study's alternative, judged with --scores-only).
  stats::TermErrors score_term_errors = stats::TermErrors::together;
  // A program varies by itself when its spread (the interquartile range of its fast-state values
  // over their median; of every value where runs have no probe) is at least this many times the
  // median of the other programs' spreads: what moves it is in the program, not in the machine's
  // state, which moves the others too. Judged only from min_state_rounds values or more.
  double self_varying_factor = 5;
  // How those spreads are taken.
  SpreadOf self_varying_spread = SpreadOf::within_rounds;
  // ... and at least this spread: below it the spread is of the order of the default target
  // (±1%), which a few more rounds reach, so naming the program would say nothing of use however
  // quiet the others are.
  double self_varying_floor = 0.02;
};

}  // namespace zel
