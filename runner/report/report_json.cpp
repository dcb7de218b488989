/*
 * Encodes the results as one JSON document. Small encoders turn each structure into JSON text:
 * member names go in plain, while values must already be finished JSON, so text passes through
 * quoted once and an absent value is written as null. Where fields from two sources share an
 * object, they are gathered as Members first and encoded once. json_report picks the encoders by
 * the run's metric and joins the top-level keys by hand, which puts each program, ratio and run on
 * a row of its own.
 */
#include <optional>

#include "json.h"
#include "report.h"
#include "report_document.h"
#include "report_lines.h"
#include "report_parts.h"

namespace zel {
namespace {

using json::array;
using json::Members;
using json::number;
using json::numbers;
using json::object;
using json::quoted;
using json::strings;

// Negative means not known here; zero is a real value, so a stepping of 0 is written as 0 and -1
// as null.
std::string known_or_null(long value) {
  return value < 0 ? "null" : number(value);
}

std::string machine(const MachineIdentity &m) {
  // Unlike known_or_null, a cache size of zero also counts as not known and becomes null.
  auto bytes = [](long size) { return size > 0 ? number(size) : "null"; };
  return object({{"identity", quoted(identity_text(m))},
                 {"vendor", quoted(m.vendor)},
                 {"family", known_or_null(m.family)},
                 {"model", known_or_null(m.model)},
                 {"stepping", known_or_null(m.stepping)},
                 {"model_name", quoted(m.model_name)},
                 {"arch", quoted(m.arch)},
                 {"l1d_bytes", bytes(m.caches.l1d)},
                 {"l2_bytes", bytes(m.caches.l2)},
                 {"l3_bytes", bytes(m.caches.l3)},
                 {"cpus", number(m.cpus)},
                 {"virtualised", m.virtualised ? "true" : "false"}});
}

// cpu_model and cores repeat what the nested machine object holds as model_name and cpus, so both
// places must go on reading the same fields of e.machine. An empty valgrind text is written as
// null, not as an empty string.
std::string environment(const Environment &e) {
  return object({{"cpu_model", quoted(e.machine.model_name)},
                 {"cores", number(e.machine.cpus)},
                 {"machine", machine(e.machine)},
                 {"kernel", quoted(e.kernel)},
                 {"translated_toolchain", quoted(e.translated_toolchain)},
                 {"reference_toolchain", quoted(e.reference_toolchain)},
                 {"git_commit", quoted(e.git_commit)},
                 {"date", quoted(e.date)},
                 {"seed", std::to_string(e.seed)},
                 {"hardware_counters", quoted(report::hardware_counters_text(e.hardware_counters))},
                 {"valgrind", e.valgrind.empty() ? "null" : quoted(e.valgrind)}});
}

// The settings the run was given; beside the minimum rounds asked, the minimum the run kept.
std::string settings(const RunSettings &s, int min_rounds_used, const JudgeRules &rules) {
  // min_rounds is the figure from the schedule, while min_rounds_used comes from the caller, so
  // the two can differ. A negative CPU means no single CPU was fixed and gives null; the pinning
  // text beside it then says why.
  return object({{"metric", quoted(metric_name(s.metric))},
                 {"warmup", number(s.schedule.warmup)},
                 {"min_rounds", number(s.schedule.min_rounds)},
                 {"min_rounds_used", number(min_rounds_used)},
                 {"budget_s", number(s.schedule.budget_s)},
                 {"timeout_s", number(s.timeout_s)},
                 {"precision", number(s.schedule.target_half_width)},
                 {"pinned_cpu", s.pinning.cpu < 0 ? "null" : number(s.pinning.cpu)},
                 {"pinning", quoted(report::pinning_line(s.pinning))},
                 {"estimator", quoted(report::estimator_text(s.metric, rules))},
                 {"filters", strings(s.filters)}});
}

// Takes the whole results, not just the noise report, because the warnings also draw on how much
// the analysed programs varied.
std::string noise(const Results &results) {
  const NoiseReport &n = results.noise;
  return object({{"load_average", quoted(n.load_average)},
                 {"governor", quoted(n.governor)},
                 {"turbo", quoted(n.turbo)},
                 {"aslr", quoted(n.aslr)},
                 {"warnings", strings(report::noise_warnings(results))}});
}

// A counted run's instructions by part, in the part table's order.
std::string parts(const std::vector<PartCount> &counts) {
  // Members keeps the order of insertion, which is what carries the table's order into the object.
  // With no counts the result is an object without members, not null.
  Members members;
  for (const PartCount &count : counts) {
    members.emplace_back(count.part, std::to_string(count.instructions));
  }
  return object(members);
}

// One row per record. Repeated runs are written too, with the reason in "repeated", so a reader
// who recomputes the statistics has to filter the rows first. The peak and the CPU are optional
// and become null when absent. Both output streams are written as the measurement holds them, with
// no excerpt taken.
std::string run(const RunRecord &r) {
  const Measurement &m = r.measurement;
  return object({{"program", quoted(r.program)},
                 {"round", number(r.round)},
                 {"position", number(r.position)},
                 {"outcome", quoted(outcome_name(m.outcome))},
                 {"code", number(m.code)},
                 {"wall_s", number(m.wall_s)},
                 {"user_s", number(m.user_s)},
                 {"system_s", number(m.system_s)},
                 {"peak_kib", m.peak_kib ? number(*m.peak_kib) : "null"},
                 {"instructions", number(m.instructions)},
                 {"cycles", number(m.cycles)},
                 {"retired_instructions", number(m.retired_instructions)},
                 {"probe_s", number(r.probe_s)},
                 {"cpu", r.cpu ? number(*r.cpu) : "null"},
                 {"parts", parts(m.parts)},
                 {"stdout", quoted(m.out)},
                 {"stderr", quoted(m.err)},
                 {"repeated", quoted(repeat_reason_name(r.repeated))}});
}

// What a program is and how its runs went, ahead of what was measured.
Members program_identity(const ProgramSummary &p) {
  // Returned as Members, not as text, so that with_identity can add the measured fields to the
  // same object. "state" is the outcome worded for the whole program, whereas a run's "outcome" is
  // that of a single run.
  const Program &program = p.selected.program;
  return {{"name", quoted(program.name)},
          {"workload", quoted(program.workload)},
          {"mode", quoted(program.mode)},
          {"expected", quoted(program.expected)},
          {"executable", quoted(p.selected.executable)},
          {"state", quoted(outcome_name(p))},
          {"n", number(p.n)}};
}

// Puts the identity fields first and the measured ones after them. Nothing here looks for a name
// given twice, so measured must not reuse a name from program_identity.
std::string with_identity(const ProgramSummary &p, const Members &measured) {
  Members members = program_identity(p);
  members.insert(members.end(), measured.begin(), measured.end());
  return object(members);
}

// A program's counted run: the count, and what running under cachegrind took.
std::string counted_program(const ProgramSummary &p) {
  // The count travels in the summary's median: with one counted run the median is that run's
  // value. With n at 0 there is no such value, so null is written in place of whatever median
  // holds.
  return with_identity(p, {{"instructions", p.n ? number(p.median) : "null"},
                           {"parts", parts(p.parts)},
                           {"user_s_median", number(p.user_s)},
                           {"system_s_median", number(p.system_s)}});
}

// The timed counterpart of counted_program; json_report uses one or the other for the whole list.
// Names ending in _s are in seconds. Retired instructions have a name of their own here, so they
// are not taken for the "instructions" of a counted program.
std::string program(const ProgramSummary &p) {
  return with_identity(p, {{"min_s", number(p.min)},
                           {"median_s", number(p.median)},
                           {"mean_s", number(p.mean)},
                           {"stddev_s", number(p.stddev)},
                           {"mad_s", number(p.mad)},
                           {"outliers", number(p.outliers)},
                           {"peak_kib_median", number(p.peak_kib)},
                           {"user_s_median", number(p.user_s)},
                           {"system_s_median", number(p.system_s)},
                           {"cpu_wall_ratio", number(p.cpu_ratio)},
                           {"cycles_median", number(p.cycles)},
                           {"retired_instructions_median", number(p.retired_instructions)}});
}

// Used for the slow state's estimate, nested in a ratio. The ratio's main interval is instead
// spread over the ratio's own fields, together with its confidence.
std::string interval(const stats::Interval &i) {
  return object(
      {{"estimate", number(i.estimate)}, {"low", number(i.low)}, {"high", number(i.high)}});
}

// The machine's state the ratios were judged by; without probes only "probed": false means much.
std::string machine_state(const StateSummary &s) {
  return object({{"probed", s.probed ? "true" : "false"},
                 {"level_s", number(s.level_s)},
                 {"learned_runs", number(s.learned_runs)},
                 {"threshold_s", number(s.threshold_s)},
                 {"fast_share", number(s.fast_share)},
                 {"off_cpu_runs", number(s.off_cpu_runs)}});
}

// "rounds" is the number of per-round values, and "fast_rounds" stands beside it: 20 values with
// 14 fast rounds are written as 20 and 14. "slow_state" is null when the ratio has no slow
// estimate. The fields come back as Members because ratio may add the differences by part.
Members ratio_members(const RatioSummary &r) {
  return {{"kind", quoted(ratio_kind_name(r))},
          {"subject", quoted(r.subject)},
          {"workloads", strings(r.workloads)},
          {"numerator", quoted(r.numerator)},
          {"denominator", quoted(r.denominator)},
          {"estimate", number(r.interval.estimate)},
          {"low", number(r.interval.low)},
          {"high", number(r.interval.high)},
          {"confidence", number(r.interval.confidence)},
          {"verdict", quoted(stats::verdict_name(r.verdict))},
          {"exact", r.exact ? "true" : "false"},
          {"fast_rounds", number(r.fast_rounds)},
          {"rounds", number(static_cast<int>(r.values.size()))},
          {"state_limited", r.state_limited ? "true" : "false"},
          {"slow_state", r.slow ? interval(*r.slow) : "null"},
          {"every_round", r.every_round ? "true" : "false"},
          {"values", numbers(r.values)}};
}

// Where a ratio's difference lies, for counted programs with parts: each part's difference, the
// parts that make up most of it first, and the parts that make up at least 90% of it.
Members difference_members(const std::vector<PartDifference> &differences) {
  Members by_part;
  std::vector<std::string> named;
  // How many entries from the front to name, so differences must arrive with the largest
  // contributors first. Given A 70, B 25 and C 5, the first two make up 95%: a count of 2 names A
  // and B, while by_part still lists all three.
  const size_t count = parts_making_up(differences, report::named_share);
  for (size_t i = 0; i < differences.size(); i++) {
    by_part.emplace_back(differences[i].part, number(differences[i].instructions));
    if (i < count) named.push_back(differences[i].part);
  }
  return {{"difference_by_part", object(by_part)}, {"difference_mostly_in", strings(named)}};
}

// No differences means no members at all, so the ratio's object then lacks both keys. counted_pair
// differs: it keeps the keys and sets them to null.
Members part_difference_members(const Analysis &analysis, const RatioSummary &r) {
  std::optional<std::vector<PartDifference>> differences =
      report::ratio_part_differences(analysis, r);
  if (!differences) return {};
  return difference_members(*differences);
}

// Encodes only after both lists are joined, since object returns finished text that can no longer
// be added to.
std::string ratio(const Analysis &analysis, const RatioSummary &r) {
  Members members = ratio_members(r);
  Members parts = part_difference_members(analysis, r);
  members.insert(members.end(), parts.begin(), parts.end());
  return object(members);
}

// A program's change: both sides' estimates, medians under time and the two runs' instruction
// counts under counts, with their 95% intervals (an unbounded end is null) and the shift.
std::string change(const ProgramChange &c, const report::MetricView &view) {
  // The names of the two estimate keys depend on the metric: the view supplies the ending, giving
  // baseline_ and current_ followed by the same word. The keys for the interval ends are the same
  // under both metrics.
  const std::string baseline = std::string("baseline_") + view.change_side_field;
  const std::string current = std::string("current_") + view.change_side_field;
  Members part_changes;
  for (const PartDifference &d : c.part_changes) {
    part_changes.emplace_back(d.part, number(d.instructions));
  }
  const EstimateChange &change = c.change;
  // Null says the parts were not compared; an object without members says they were compared and
  // none is listed as changed. Encoding part_changes unconditionally would lose that difference.
  return object({{"parts_changed", c.parts_compared ? object(part_changes) : "null"},
                 {"program", quoted(c.program)},
                 {"baseline_runs", number(c.baseline_runs)},
                 {"current_runs", number(c.current_runs)},
                 {"fast_state", c.fast_state ? "true" : "false"},
                 {baseline, number(change.before.estimate)},
                 {current, number(change.after.estimate)},
                 {"baseline_low", number(change.before.low)},
                 {"baseline_high", number(change.before.high)},
                 {"current_low", number(change.after.low)},
                 {"current_high", number(change.after.high)},
                 {"shift", number(change.shift)},
                 {"exact", c.exact ? "true" : "false"},
                 {"verdict", quoted(change_verdict_name(change.verdict))}});
}

std::string uncompared(const UncomparedProgram &u) {
  return object({{"program", quoted(u.program)}, {"reason", quoted(gap_name(u.gap))}});
}

// A missing text becomes a bare null, which a reader can tell from a quoted string, even an empty
// one.
std::string optional_text(const std::optional<std::string> &text) {
  return text ? quoted(*text) : "null";
}

// A program's paired ratio, current over against: its estimate with its 95% interval (an
// unbounded end is null), the pairs it is from out of all, and its verdict, or why it is no result.
std::string paired(const RatioSummary &r) {
  // The estimate and its ends are written even when there is a reason for no result, so a reader
  // should look at "no_result" before using "ratio". pairs_used counts the rounds the estimate
  // rests on, and pairs counts all values.
  std::optional<NoResult> why = no_result(r);
  return object({{"program", quoted(r.numerator)},
                 {"ratio", number(r.interval.estimate)},
                 {"low", number(r.interval.low)},
                 {"high", number(r.interval.high)},
                 {"pairs_used", number(r.rounds_used())},
                 {"pairs", number(static_cast<int>(r.values.size()))},
                 {"verdict", quoted(stats::verdict_name(r.verdict))},
                 {"no_result", why ? quoted(words_in(no_result_words, *why).word) : "null"}});
}

// A program counted on both sides, in the paired ratio's fields (exact: low and high are the
// ratio, from its one pair), with both counts, their difference current - against and, where
// both runs have parts, each part whose count differs and those that make up at least 90% of it.
std::string counted_pair(const ProgramChange &c) {
  // In this change, before is the other build and after is the current one. Counts of 1000000
  // against and 1020000 current give a difference of 20000; swapping the sides would turn its
  // sign.
  const EstimateChange &change = c.change;
  const double shift = change.shift;
  // The estimates are doubles that hold whole counts. Whole numbers up to 2^53 are exact in a
  // double, so within that range the subtraction is exact and the cast cuts nothing off.
  const long difference = static_cast<long>(change.after.estimate - change.before.estimate);
  Members members{{"program", quoted(c.program)},
                  {"ratio", number(shift)},
                  {"low", number(shift)},
                  {"high", number(shift)},
                  {"pairs_used", number(c.current_runs)},
                  {"pairs", number(c.current_runs)},
                  {"verdict", quoted(stats::verdict_name(change.verdict))},
                  {"no_result", "null"},
                  {"against_instructions", number(change.before.estimate)},
                  {"current_instructions", number(change.after.estimate)},
                  {"difference", number(difference)}};
  // Both keys are written either way, so rows with and without parts have the same shape.
  Members parts = c.parts_compared
                      ? difference_members(c.part_changes)
                      : Members{{"difference_by_part", "null"}, {"difference_mostly_in", "null"}};
  members.insert(members.end(), parts.begin(), parts.end());
  return object(members);
}

// With a second build: both folders with their commits, and each program's paired ratio, or its
// counts on both sides, as the run's metric says.
std::string against(const Against &a, Metric metric) {
  // The rows sit two spaces deeper than those of json_report because this array is nested in the
  // "against" object. The metric decides which list is read: counted under instructions, paired
  // otherwise. The other list is not looked at.
  const std::string rows = ",\n      ";
  return object({{"folder", quoted(a.folder)},
                 {"commit", optional_text(a.commit)},
                 {"current_folder", quoted(a.current_folder)},
                 {"current_commit", optional_text(a.current_commit)},
                 {"programs", metric == Metric::instructions
                                  ? array<ProgramChange>(a.counted, counted_pair, rows)
                                  : array<RatioSummary>(a.paired, paired, rows)}});
}

}  // namespace

// Builds the whole document in memory and returns it with a closing newline. The optional pieces
// are prepared first, so that the final expression is one chain of keys in a fixed order.
std::string json_report(const Results &results) {
  const std::string rows = ",\n    ";
  const Metric metric = results.settings.metric;
  const report::MetricView &view = report::metric_view(metric);
  // change needs the metric's view as well, while array calls its encoder with the element alone;
  // the lambda supplies the view. It holds a reference, which is fine as it is used only within
  // this call.
  auto encode_change = [&](const ProgramChange &c) { return change(c, view); };
  // Stays null when there was no baseline, so the "comparison" key is present in either case,
  // unlike "against".
  std::string comparison = "null";
  if (const std::optional<Comparison> &c = results.comparison) {
    comparison =
        object({{"baseline", quoted(c->baseline)},
                {"changes", array<ProgramChange>(c->changes, encode_change, rows)},
                {"not_compared", array<UncomparedProgram>(c->uncompared, uncompared, rows)}});
  }
  // Without a second build there is no such key.
  std::string against_member;
  if (results.against) {
    // The member brings its own comma and line break. Left empty, it adds nothing between
    // "comparison" and "runs", and the document stays well formed.
    against_member = quoted("against") + ": " + against(*results.against, metric) + ",\n  ";
  }
  // The conditional yields a function pointer, so the two encoders must keep the same signature.
  auto encode_program = view.timed ? program : counted_program;
  // Each piece ends with the comma that leads to the next key, and "runs" comes last without one.
  // A key added after it would have to move that comma. The ratios need a lambda because ratio
  // also reads the analysis to find the differences by part.
  return "{\n  " + quoted("schema_version") + ": " + number(results_schema_version) + ",\n  " +
         quoted("metric") + ": " + quoted(metric_name(metric)) + ",\n  " + quoted("environment") +
         ": " + environment(results.environment) + ",\n  " + quoted("settings") + ": " +
         settings(results.settings, results.min_rounds, results.analysis.rules) + ",\n  " +
         quoted("rounds") + ": " + number(results.rounds) + ",\n  " + quoted("elapsed_s") + ": " +
         number(results.elapsed_s) + ",\n  " + quoted("runner_overhead_s_per_run") + ": " +
         number(results.overhead_s) + ",\n  " + quoted("widest_half_width") + ": " +
         number(results.analysis.widest) + ",\n  " + quoted("machine_state") + ": " +
         machine_state(results.analysis.state) + ",\n  " + quoted("noise") + ": " + noise(results) +
         ",\n  " + quoted("programs") + ": " +
         array<ProgramSummary>(results.analysis.programs, encode_program, rows) + ",\n  " +
         quoted("ratios") + ": " +
         array<RatioSummary>(
             results.analysis.ratios,
             [&](const RatioSummary &r) { return ratio(results.analysis, r); }, rows) +
         ",\n  " + quoted("comparison") + ": " + comparison + ",\n  " + against_member +
         quoted("runs") + ": " + array<RunRecord>(results.runs, run, rows) + "\n}\n";
}

}  // namespace zel
