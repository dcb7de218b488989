/*
 * Turns run records into program statistics, ratios between programs and the precision reached.
 * The analysis classifies the machine's state for the runs, then summarises each selected program
 * and fills its values by round; ratios pair those values round by round, and suite scores are
 * built from the reference ratios. The judge supplies the estimates, verdicts and state decisions,
 * while the code here chooses which rounds it sees. Run states are matched to runs by position, so
 * the two vectors must keep the same order and length. A failed program has its round values
 * cleared, which is what keeps it out of the ratios.
 */
#include "analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace zel {
namespace {

// A value (a program's under the metric, or a ratio's) in one round, and the machine's state in
// that round.
struct StatedValue {
  double value = 0;
  RunState state = RunState::unprobed;
};

// Values by round.
using RoundValues = std::map<int, StatedValue>;

// The state of a round as a value built from others sees it: fast when all of them were, unprobed
// when one of them has no state.
RunState joint_state(RunState first, RunState second) {
  // Unprobed is tested first, so it wins over slow: a slow round joined with an unprobed one is
  // unprobed.
  if (first == RunState::unprobed || second == RunState::unprobed) return RunState::unprobed;
  return first == RunState::fast && second == RunState::fast ? RunState::fast : RunState::slow;
}

// The median of a hardware count over the runs, when every one of them has it.
std::optional<double> median_count(const std::vector<std::optional<std::uint64_t>> &counts) {
  std::vector<double> values;
  for (const auto &count : counts) {
    // One run without the count voids the median, since a median over part of the runs would not
    // describe the same runs as the other figures.
    if (!count) return std::nullopt;
    values.push_back(static_cast<double>(*count));
  }
  if (values.empty()) return std::nullopt;
  return stats::median(values);
}

// states: each run's, in the runs' order.
ProgramSummary summarise(const SelectedProgram &selected, const std::vector<RunRecord> &runs,
                         const std::vector<RunState> &states, RoundValues &by_round,
                         Metric metric) {
  ProgramSummary summary;
  summary.selected = selected;
  summary.state = selected.built ? ProgramState::ok : ProgramState::not_built;
  std::vector<double> peaks, users, systems;
  std::vector<std::optional<std::uint64_t>> cycles, retired;
  bool given_up = false;
  for (size_t place = 0; place < runs.size(); place++) {
    const RunRecord &record = runs[place];
    if (record.program != selected.program.name) continue;
    // Read before the check below, so that a record marked as given up is noticed even if it does
    // not stand.
    given_up = given_up || record.repeated == RepeatReason::given_up;
    if (!stands(record)) continue;
    if (record.measurement.outcome != Outcome::ok && !summary.failure) summary.failure = record;
    if (!enters_statistics(record)) continue;
    // The index into states is the record's place among all the runs, not among this program's
    // own, which is why the loop counts places.
    by_round[record.round] = {value_under(metric, record.measurement), states[place]};
    summary.values.push_back(value_under(metric, record.measurement));
    cycles.push_back(record.measurement.cycles);
    retired.push_back(record.measurement.retired_instructions);
    if (record.measurement.peak_kib) {
      peaks.push_back(static_cast<double>(*record.measurement.peak_kib));
    }
    users.push_back(record.measurement.user_s);
    systems.push_back(record.measurement.system_s);
    // Overwritten by each run that enters, so the summary ends up with the parts of the last one.
    summary.parts = record.measurement.parts;
  }
  // A single standing failure discards the values gathered from the good runs as well. Clearing
  // by_round matters as much as clearing values: ratios are formed from by_round, and an empty one
  // means no ratio.
  if (summary.failure) {
    summary.state = ProgramState::failed;
    summary.values.clear();
    by_round.clear();
    return summary;
  }
  const std::vector<double> &values = summary.values;
  summary.n = static_cast<int>(values.size());
  // Giving up matters only when no value was gathered; with even one value the program keeps its
  // state and gets statistics. Without values and without giving up, the state also stays as it
  // was, with n at 0.
  if (values.empty() && given_up) summary.state = ProgramState::unmeasured;
  if (values.empty()) return summary;
  summary.min = *std::min_element(values.begin(), values.end());
  summary.median = stats::median(values);
  summary.mean = stats::mean(values);
  summary.stddev = stats::stddev(values);
  summary.mad = stats::mad(values);
  summary.outliers = stats::count_outliers(values);
  if (!peaks.empty()) summary.peak_kib = stats::median(peaks);
  summary.user_s = stats::median(users);
  summary.system_s = stats::median(systems);
  // Only under the time metric is the median in seconds; CPU seconds divided by a median of counts
  // would mean nothing.
  if (metric == Metric::time) {
    summary.cpu_ratio = (summary.user_s + summary.system_s) / summary.median;
  }
  summary.cycles = median_count(cycles);
  summary.retired_instructions = median_count(retired);
  return summary;
}

// The ratio's values whose round was in the state.
std::vector<double> values_in(const RatioSummary &ratio, RunState state) {
  std::vector<double> values;
  for (size_t i = 0; i < ratio.values.size(); i++) {
    // states and values run in parallel, one entry per round, as make_ratio fills them.
    if (ratio.states[i] == state) values.push_back(ratio.values[i]);
  }
  return values;
}

// The judge's estimate and verdict, as the ratio keeps them.
void keep(RatioSummary &ratio, const Estimate &estimate, const Judge &judge) {
  ratio.interval = estimate.interval;
  ratio.state_limited = estimate.state_limited;
  ratio.exact = estimate.exact;
  ratio.verdict = judge.verdict(estimate);
}

// With probed runs, the estimate from the fast-state rounds alone, and the slow-state rounds'
// beside it when there are enough; from every round when the two show that the state does not
// move the ratio, and without probes.
void estimate(RatioSummary &ratio, bool probed, const Judge &judge) {
  std::vector<double> fast = probed ? values_in(ratio, RunState::fast) : ratio.values;
  const Estimate fast_estimate = judge.estimate(fast, probed);
  // Kept before the slow rounds are looked at, so that the early returns below leave the
  // fast-state estimate standing.
  keep(ratio, fast_estimate, judge);
  if (!probed) return;
  ratio.fast_rounds = static_cast<int>(fast.size());
  std::vector<double> slow = values_in(ratio, RunState::slow);
  // With too few slow rounds there is nothing to compare the fast ones with, so the ratio keeps
  // its fast estimate and gets no slow interval.
  if (judge.too_few(static_cast<int>(slow.size()))) return;
  const Estimate slow_estimate = judge.estimate(slow);
  ratio.slow = slow_estimate.interval;
  if (judge.state_moves(fast, slow_estimate)) return;
  // Replaces the fast-state estimate and its verdict. The slow interval stays beside it, and
  // every_round tells rounds_used to count all the values instead of the fast ones.
  keep(ratio, judge.estimate(ratio.values), judge);
  ratio.every_round = true;
}

// A suite score's estimate from its workloads' ratios rather than from the rounds where all of them
// were fast, which grow rare as workloads are added: each workload ratio's estimate comes from its
// own fast rounds. The score is state-limited when a workload ratio is, and rests on the fewest
// fast rounds of any.
void estimate_from_workloads(RatioSummary &score, const std::vector<RatioSummary> &workload_ratios,
                             const Judge &judge) {
  std::vector<Estimate> estimates, slow;
  // Starts from the first ratio so that the minimum is taken over real counts; starting from 0
  // would always give 0. With fast rounds of 14, 9 and 11 the score rests on 9.
  score.fast_rounds = workload_ratios.empty() ? 0 : workload_ratios.front().fast_rounds;
  for (const RatioSummary &ratio : workload_ratios) {
    estimates.push_back(ratio.estimate());
    if (ratio.slow) slow.push_back(Estimate{.interval = *ratio.slow});
    score.fast_rounds = std::min(score.fast_rounds, ratio.fast_rounds);
  }
  keep(score, judge.mean_estimate(estimates), judge);
  // The slow estimate needs a slow interval from every workload ratio. If two of three have one,
  // the score gets none, because a mean over two workloads could not be set beside the estimate
  // over three.
  if (!slow.empty() && slow.size() == workload_ratios.size()) {
    score.slow = judge.mean_estimate(slow).interval;
  }
}

// A ratio's values by round, not yet estimated.
RatioSummary make_ratio(RatioKind kind, std::string subject, std::string numerator,
                        std::string denominator, const RoundValues &by_round,
                        std::vector<std::string> programs) {
  RatioSummary ratio;
  ratio.kind = kind;
  ratio.subject = std::move(subject);
  ratio.numerator = std::move(numerator);
  ratio.denominator = std::move(denominator);
  // Right for a ratio within one workload; add_suite_score replaces it, since a score's subject is
  // a mode.
  ratio.workloads = {ratio.subject};
  // The map is walked in ascending round order, so rounds, values and states share one index and
  // are sorted by round.
  for (const auto &[round, value] : by_round) {
    ratio.rounds.push_back(round);
    ratio.values.push_back(value.value);
    ratio.states.push_back(value.state);
  }
  ratio.programs = std::move(programs);
  return ratio;
}

// Keeps only the rounds both sides have: with rounds 1, 2, 3 above and 2, 3, 4 below, the result
// has 2 and 3. In a round with 3.0 over 2.0 the value is 1.5, and it is fast only if both sides
// were.
RoundValues paired_ratios(const RoundValues &numerator, const RoundValues &denominator) {
  RoundValues ratios;
  for (const auto &[round, value] : numerator) {
    auto other = denominator.find(round);
    if (other == denominator.end()) continue;
    ratios[round] = {value.value / other->second.value,
                     joint_state(value.state, other->second.state)};
  }
  return ratios;
}

// Builds the ratios of one analysis in dependency order: reference ratios, mode costs, then the
// suite scores, which search ratios_ for the reference ratios. It holds references only, so the
// selection, the values, the analysis and the judge must outlive it, and the analysis must already
// have its workloads, modes, mode costs and state.
class RatioBuilder {
 public:
  RatioBuilder(const std::vector<SelectedProgram> &selection,
               const std::map<std::string, RoundValues> &values, const Analysis &analysis,
               const Judge &judge)
      : selection_(selection), values_(values), analysis_(analysis), judge_(judge) {}

  std::vector<RatioSummary> build() {
    for (const std::string &workload : analysis_.workloads) {
      for (const std::string &mode : analysis_.modes) {
        if (mode != reference_mode) add(workload, RatioKind::reference, "", mode, reference_mode);
      }
    }
    for (const std::string &workload : analysis_.workloads) {
      for (const ModeCost &cost : analysis_.mode_costs) {
        add(workload, RatioKind::mode_cost, cost.name, cost.numerator, cost.denominator);
      }
    }
    // Starts as all the workloads and loses those that a scored mode lacks. If one mode spans A
    // and B and another B and C, only B is left. A mode without any ratio is skipped before this
    // step, so it does not empty the list.
    std::vector<std::string> shared = analysis_.workloads;
    for (const std::string &mode : analysis_.modes) {
      if (mode == reference_mode) continue;
      std::vector<std::string> spanned = workloads_with_ratio(mode);
      if (spanned.empty()) continue;
      add_suite_score(RatioKind::suite, mode, spanned);
      std::erase_if(shared, [&](const std::string &workload) {
        return std::find(spanned.begin(), spanned.end(), workload) == spanned.end();
      });
    }
    add_shared_suite_scores(shared);
    // The ratios are moved out, so a builder serves for one call.
    return std::move(ratios_);
  }

 private:
  const RoundValues *find(const std::string &workload, const std::string &mode) const {
    for (const SelectedProgram &selected : selection_) {
      if (selected.program.workload != workload || selected.program.mode != mode) continue;
      auto found = values_.find(selected.program.name);
      // Empty values are treated like absent ones, so a program that failed or has no timed run
      // yields null and add makes no ratio with it.
      return found == values_.end() || found->second.empty() ? nullptr : &found->second;
    }
    return nullptr;
  }

  std::string name_of(const std::string &workload, const std::string &mode) const {
    for (const SelectedProgram &selected : selection_) {
      if (selected.program.workload == workload && selected.program.mode == mode) {
        return selected.program.name;
      }
    }
    return "";
  }

  // cost is the mode cost's name, empty for other kinds.
  void add(const std::string &workload, RatioKind kind, const std::string &cost,
           const std::string &numerator, const std::string &denominator) {
    const RoundValues *top = find(workload, numerator), *bottom = find(workload, denominator);
    if (!top || !bottom) return;
    std::string top_name = name_of(workload, numerator),
                bottom_name = name_of(workload, denominator);
    ratios_.push_back(make_ratio(kind, workload, top_name, bottom_name,
                                 paired_ratios(*top, *bottom), {top_name, bottom_name}));
    ratios_.back().cost = cost;
    estimate(ratios_.back(), analysis_.state.probed, judge_);
  }

  const RatioSummary *reference_ratio(const std::string &workload, const std::string &mode) const {
    for (const RatioSummary &ratio : ratios_) {
      // A ratio stores its program's name and not its mode, so the mode is translated to a name
      // before comparing.
      if (ratio.kind == RatioKind::reference && ratio.subject == workload &&
          ratio.numerator == name_of(workload, mode)) {
        // Points into ratios_, so it holds only until the next ratio is added.
        return &ratio;
      }
    }
    return nullptr;
  }

  std::vector<std::string> workloads_with_ratio(const std::string &mode) const {
    std::vector<std::string> workloads;
    for (const std::string &workload : analysis_.workloads) {
      if (reference_ratio(workload, mode)) workloads.push_back(workload);
    }
    return workloads;
  }

  // Scores over the workloads every suite score spans, so modes can be compared with one another;
  // needed only when some mode's own score spans more.
  void add_shared_suite_scores(const std::vector<std::string> &shared) {
    std::vector<const RatioSummary *> suites;
    for (const RatioSummary &ratio : ratios_) {
      if (ratio.kind == RatioKind::suite) suites.push_back(&ratio);
    }
    bool some_span_more = std::any_of(suites.begin(), suites.end(), [&](const RatioSummary *r) {
      // Comparing sizes is enough, because shared is what remained after removing every workload
      // some score lacks, and so is contained in each score's list.
      return r->workloads.size() > shared.size();
    });
    // Shared scores would repeat the suite scores if all of them spanned the same workloads, and
    // with a single score there is nothing to compare.
    if (shared.empty() || suites.size() < 2 || !some_span_more) return;
    // The names are copied out first because add_suite_score appends to ratios_, which can
    // reallocate it and leave the pointers in suites dangling.
    std::vector<std::string> modes;
    for (const RatioSummary *suite : suites) modes.push_back(suite->subject);
    for (const std::string &mode : modes) add_suite_score(RatioKind::shared_suite, mode, shared);
  }

  // The geometric mean of the mode's ratios over the workloads. Its values are those of each
  // round where all of them have one (the round fast when every one of them is), for the charts
  // and counts; its estimate comes from theirs (estimate_from_workloads).
  void add_suite_score(RatioKind kind, const std::string &mode,
                       const std::vector<std::string> &workloads) {
    std::map<int, std::vector<double>> by_round;
    std::map<int, RunState> states;
    std::vector<std::string> programs;
    std::vector<RatioSummary> workload_ratios;
    for (const std::string &workload : workloads) {
      const RatioSummary *ratio = reference_ratio(workload, mode);
      // The pointer is not checked, so callers may pass only workloads that have a reference ratio
      // for this mode; both lists used here come from workloads_with_ratio. The ratios are copied
      // because the score is appended to ratios_ before they are read again.
      workload_ratios.push_back(*ratio);
      for (size_t i = 0; i < ratio->values.size(); i++) {
        int round = ratio->rounds[i];
        by_round[round].push_back(ratio->values[i]);
        // The first workload seen in a round sets its state, and later ones are joined to it, so
        // one slow workload makes the round slow and one unprobed makes it unprobed.
        auto [state, first] = states.try_emplace(round, ratio->states[i]);
        if (!first) state->second = joint_state(state->second, ratio->states[i]);
      }
      programs.insert(programs.end(), ratio->programs.begin(), ratio->programs.end());
    }
    RoundValues scores;
    for (const auto &[round, values] : by_round) {
      // A round short of a workload is dropped, since its mean would cover a different set. With
      // three workloads, a round with two values gives no score; with two workloads at 0.5 and 2.0
      // the score is 1.0.
      if (values.size() == workloads.size()) {
        scores[round] = {stats::geometric_mean(values), states[round]};
      }
    }
    ratios_.push_back(make_ratio(kind, mode, mode, reference_mode, scores, std::move(programs)));
    ratios_.back().workloads = workloads;
    if (judge_.rules().scores_from_workloads) {
      estimate_from_workloads(ratios_.back(), workload_ratios, judge_);
    } else {
      estimate(ratios_.back(), analysis_.state.probed, judge_);
    }
  }

  const std::vector<SelectedProgram> &selection_;
  const std::map<std::string, RoundValues> &values_;
  const Analysis &analysis_;
  const Judge &judge_;
  std::vector<RatioSummary> ratios_;
};

// The selection's modes in the table's order.
std::vector<std::string> modes_of(const std::vector<SelectedProgram> &selection,
                                  const ModeTable &table) {
  std::vector<std::string> modes;
  // Walking the table gives the order and lists each mode once. A selected program whose mode is
  // not in the table adds none, and so gets no reference ratio.
  for (const Mode &mode : table.modes) {
    if (std::any_of(selection.begin(), selection.end(), [&](const SelectedProgram &selected) {
          return selected.program.mode == mode.name;
        })) {
      modes.push_back(mode.name);
    }
  }
  return modes;
}

// A state-limited ratio's interval is no result, so it counts as unbounded.
double half_width(const RatioSummary &ratio) {
  // Infinity exceeds any finite target, so the programs of such a ratio stay wanted, and it makes
  // the widest half-width infinite too.
  if (ratio.state_limited) return std::numeric_limits<double>::infinity();
  return stats::relative_half_width(ratio.interval);
}

double widest_half_width(const std::vector<RatioSummary> &ratios) {
  double widest = 0;
  for (const RatioSummary &ratio : ratios) widest = std::max(widest, half_width(ratio));
  return widest;
}

// The share of the runs that count in the fast state, and how many of them were off their CPU.
void count_states(const std::vector<RunRecord> &runs, const std::vector<RunState> &states,
                  const Judge &judge, StateSummary &state) {
  int counted = 0, fast = 0, off_cpu = 0;
  for (size_t place = 0; place < runs.size(); place++) {
    if (!enters_statistics(runs[place])) continue;
    counted++;
    fast += states[place] == RunState::fast;
    off_cpu += judge.off_its_cpu(runs[place]);
  }
  // With no run that counts the share is undefined rather than 0, which would read as all slow.
  state.fast_share = counted ? static_cast<double>(fast) / counted : NAN;
  state.off_cpu_runs = off_cpu;
}

// Each program's values as the judge counts them: in the fast state where runs were probed.
std::vector<ProgramValues> judged_values(const std::vector<ProgramSummary> &programs,
                                         const std::map<std::string, RoundValues> &values,
                                         bool probed) {
  std::vector<ProgramValues> judged;
  for (const ProgramSummary &program : programs) {
    const std::string &name = program.selected.program.name;
    ProgramValues counted{name, {}};
    // at throws for an unknown name; analyse creates an entry for each selected program, including
    // those without values.
    for (const auto &[round, value] : values.at(name)) {
      if (!probed || value.state == RunState::fast) counted.by_round[round] = value.value;
    }
    judged.push_back(std::move(counted));
  }
  return judged;
}

// The precision of the ratios, with the programs of every ratio other than a suite score that is
// short of the target or rests on a program that varies by itself.
Precision wanted_rounds(const std::vector<RatioSummary> &ratios, double target_half_width,
                        const std::vector<SelfVaryingProgram> &self_varying) {
  // The widest half-width takes in the suite scores, although the loop below skips them when it
  // collects programs.
  Precision result{widest_half_width(ratios), {}};
  for (const RatioSummary &ratio : ratios) {
    // A score's programs are those of its workload ratios, which this loop judges by themselves.
    if (is_suite_score(ratio.kind)) continue;
    // A half-width equal to the target is enough. At a target of 0.02, a ratio at 0.015 is left
    // out unless one of its programs varies by itself, in which case its programs are wanted all
    // the same.
    if (half_width(ratio) <= target_half_width && !rests_on_self_varying(ratio, self_varying)) {
      continue;
    }
    for (const std::string &program : ratio.programs) {
      auto &wanted = result.wanted;
      // A program can belong to several ratios, as a workload's reference does, but is listed
      // once, at its first appearance.
      if (std::find(wanted.begin(), wanted.end(), program) == wanted.end())
        wanted.push_back(program);
    }
  }
  return result;
}

}  // namespace

bool rests_on_self_varying(const RatioSummary &ratio,
                           const std::vector<SelfVaryingProgram> &self_varying) {
  return std::any_of(ratio.programs.begin(), ratio.programs.end(), [&](const std::string &program) {
    return std::any_of(self_varying.begin(), self_varying.end(),
                       [&](const SelfVaryingProgram &found) { return found.program == program; });
  });
}

std::string outcome_name(const ProgramSummary &program) {
  if (program.state != ProgramState::failed)
    return words_in(program_state_words, program.state).name;
  // The failure can be read without a check because summarise sets the failed state only when it
  // holds one.
  const Measurement &failed = program.failure->measurement;
  return describe_outcome(failed.outcome, failed.code);
}

int RatioSummary::rounds_used() const {
  bool probed = std::any_of(states.begin(), states.end(),
                            [](RunState state) { return state != RunState::unprobed; });
  // Without probes no round is fast, so fast_rounds would give 0 although every value was used.
  return every_round || !probed ? static_cast<int>(values.size()) : fast_rounds;
}

std::string ratio_kind_name(const RatioSummary &ratio) {
  if (ratio.kind == RatioKind::mode_cost) return ratio.cost;
  return words_in(ratio_kind_words, ratio.kind).name;
}

bool is_suite_score(RatioKind kind) {
  return kind == RatioKind::suite || kind == RatioKind::shared_suite;
}

std::vector<VariableProgram> variable_programs(const Analysis &analysis) {
  std::vector<VariableProgram> variable;
  for (const ProgramSummary &program : analysis.programs) {
    // A spread needs at least two values, and the negated comparison turns away a mean that is
    // zero or not a number before the division. A mean of 2.0 with a deviation of 0.12 gives a
    // variation of 0.06.
    if (program.n < 2 || !(program.mean > 0)) continue;
    double variation = program.stddev / program.mean;
    if (variation > variation_warning_level) {
      variable.push_back(VariableProgram{program.selected.program.name, variation});
    }
  }
  return variable;
}

Analysis analyse(const std::vector<SelectedProgram> &selection, const std::vector<RunRecord> &runs,
                 const ModeTable &modes, const Judge &judge) {
  const Metric metric = judge.metric();
  Analysis analysis;
  analysis.metric = metric;
  analysis.rules = judge.rules();
  // The state comes first, since classify needs it to label each run, and those labels go into the
  // summaries and then the ratios.
  analysis.state = judge.state_of(runs);
  std::vector<RunState> states = judge.classify(runs, analysis.state);
  if (analysis.state.probed) {
    count_states(runs, states, judge, analysis.state);
  }
  std::map<std::string, RoundValues> values;
  std::vector<Program> programs;
  for (const SelectedProgram &selected : selection) {
    // Indexing the map creates the program's entry and summarise fills it by reference. Adding
    // later entries to a std::map does not move earlier ones.
    analysis.programs.push_back(
        summarise(selected, runs, states, values[selected.program.name], metric));
    programs.push_back(selected.program);
  }
  analysis.workloads = workloads_of(programs);
  analysis.modes = modes_of(selection, modes);
  analysis.mode_costs = modes.costs();
  // The builder reads the state, workloads, modes and mode costs from the analysis, so they have
  // to be set above this line.
  analysis.ratios = RatioBuilder(selection, values, analysis, judge).build();
  analysis.widest = widest_half_width(analysis.ratios);
  analysis.self_varying =
      judge.self_varying(judged_values(analysis.programs, values, analysis.state.probed));
  return analysis;
}

Analysis analyse(const std::vector<SelectedProgram> &selection, const std::vector<RunRecord> &runs,
                 const ModeTable &modes, Metric metric, const LearnedLevel &learned) {
  return analyse(selection, runs, modes, Judge(metric, learned));
}

std::vector<RatioSummary> against_ratios(const std::vector<SelectedProgram> &selection,
                                         const std::vector<RunRecord> &runs, const Judge &judge) {
  // The state is judged over the runs of both sides together, and only then are they split, so
  // both sides are measured against one and the same level.
  const StateSummary state = judge.state_of(runs);
  const std::vector<RunState> states = judge.classify(runs, state);
  // Each side's runs and their states, apart.
  std::map<Side, std::vector<RunRecord>> side_runs;
  std::map<Side, std::vector<RunState>> side_states;
  for (size_t place = 0; place < runs.size(); place++) {
    // Runs and states are appended in step, which keeps the matching by position that summarise
    // relies on within each side.
    side_runs[runs[place].side].push_back(runs[place]);
    side_states[runs[place].side].push_back(states[place]);
  }
  std::vector<RatioSummary> ratios;
  for (const SelectedProgram &selected : selection) {
    RoundValues current, against;
    // The returned summary is dropped; the call is made for the round values it fills, which are
    // left empty if the program failed on that side.
    summarise(selected, side_runs[Side::current], side_states[Side::current], current,
              judge.metric());
    summarise(selected, side_runs[Side::against], side_states[Side::against], against,
              judge.metric());
    if (current.empty() || against.empty()) continue;
    const std::string &name = selected.program.name;
    // The current side is the numerator, so under the time metric a value above 1 means the
    // current build was slower in that round.
    ratios.push_back(make_ratio(RatioKind::paired, selected.program.workload, name, name,
                                paired_ratios(current, against), {name}));
    estimate(ratios.back(), state.probed, judge);
  }
  return ratios;
}

Precision precision(const std::vector<RatioSummary> &ratios, double target_half_width) {
  // Without an analysis there is no list of self-varying programs, so the half-width alone decides
  // which programs are wanted.
  return wanted_rounds(ratios, target_half_width, {});
}

Precision precision(const Analysis &analysis, double target_half_width) {
  return wanted_rounds(analysis.ratios, target_half_width, analysis.self_varying);
}

}  // namespace zel
