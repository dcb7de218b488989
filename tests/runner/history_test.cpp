// The history: its entries written and read back, the steps between them judged, and its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis.h"
#include "history.h"
#include "report_document.h"
#include "report_figures.h"
#include "runs_file.h"
#include "support/counted_runs.h"
#include "support/occurrences.h"
#include "support/programs.h"
#include "support/run_fixture.h"
#include "support/scratch_folder.h"
#include "support/temp_folder.h"
#include "support/two_builds.h"

namespace zel {
namespace {

using test::counted;
using test::counted_results;
using test::Fixture;
using test::fixture;
using test::occurrences;
using test::paired_ratio;
using test::results_of;
using test::scratch_folder;
using test::temporary_folder;

TEST(History, EntryNamesAreSafeFileNames) {
  struct Case {
    std::string date, commit, host, cpu, name;
  };
  const Case cases[] = {
      {"2026-12-13T16:28:41Z", "7f060db2427a4034aa1cc005205dfa1c338fde17", "build-1",
       "Example(R) CPU @ 3.20GHz", "20261213T162841Z_7f060db_build-1_Example-R-CPU-3.20GHz"},
      {"2026-12-13T16:28:41Z", "unknown", "ci.example.org", "cpu",
       "20261213T162841Z_ci.example.org_cpu"},
      {"2026-12-13T16:28:41Z", "unknown", "../../etc", "a/b\tc\nd \x1b[2J",
       "20261213T162841Z_etc_a-b-c-d-2J"},
      {"2026-12-13T16:28:41Z", "unknown", "", "café  ünïcode", "20261213T162841Z_caf-n-code"},
      {"", "unknown", "", "", "entry"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host + " " + c.cpu);
    Environment environment;
    environment.date = c.date;
    environment.git_commit = c.commit;
    environment.machine.model_name = c.cpu;
    EXPECT_EQ(entry_name(environment, c.host), c.name);
  }
}

// Every entry added to a fresh folder, then one spoilt in a different way per case.
TEST(History, DamagedEntriesAreNamedAndSkipped) {
  struct Case {
    std::string name, file, contents, problem;
  };
  const Case cases[] = {
      {"no entry file", "entry.tsv", "", "lacks the date, host or programs"},
      {"unknown key", "entry.tsv", "date\tx\nhost\th\ncolour\tred\n",
       "entry.tsv:3: unknown key 'colour'"},
      {"control bytes", "entry.tsv", "date\tx\nhost\th\n\x1b[2J\tx\n",
       "entry.tsv:3: unknown key '\\x1b[2J'"},
      {"no level", "entry.tsv", "date\tx\nhost\th\nfast_level_s\t0\n",
       "entry.tsv:3: '0' is not a level in seconds"},
      // A key or program twice leaves no way to tell which line holds.
      {"a key twice", "entry.tsv", "date\tx\nhost\th\ndate\ty\n",
       "entry.tsv:3: a second 'date' line"},
      {"a side's folder twice", "entry.tsv",
       "date\tx\nhost\th\ncurrent_folder\t/a\nagainst_folder\t/b\ncurrent_folder\t/c\n",
       "entry.tsv:5: a second 'current_folder' line"},
      {"a program twice", "entry.tsv",
       "date\tx\nhost\th\nprogram\tp\tw\tm\nprogram\tp\tw\treference\n",
       "entry.tsv:4: program 'p' listed twice"},
      {"a commit that is none", "entry.tsv",
       "date\tx\nhost\th\ncurrent_folder\t/a\nagainst_folder\t/b\nagainst_commit\t<b>|\x1b[2J\n",
       "entry.tsv:5: '<b>|\\x1b[2J' is not a commit"},
      {"no runs", "runs.csv", "", "runs.csv"},
      {"garbage runs", "runs.csv", "not,a,runs,file\n", "runs.csv is not a runs CSV"},
  };
  const std::string folder = temporary_folder() + "/history";
  Results results = results_of(fixture());
  results.environment.date = "2026-12-13T16:28:41Z";
  results.environment.git_commit = "unknown";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string kept = add_history_entry(folder, results, "host");
    std::string spoilt = add_history_entry(folder, results, "host");
    // A second entry of the same second gets a name of its own; the first is left as it was.
    EXPECT_EQ(spoilt, kept + "-2");
    std::ofstream(spoilt + "/" + c.file) << c.contents;
    std::vector<std::string> warnings;
    std::vector<HistoryEntry> entries = read_history(folder, test::suite_modes(), warnings);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].machine, identity_text(results.environment.machine));
    EXPECT_EQ(
        entries[0].analysis.ratios.size(),
        analyse(results.selection, results.runs, test::suite_modes(), Metric::time).ratios.size());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("skipped the damaged entry " +
                               std::filesystem::path(spoilt).filename().string() + ": "),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find(c.problem), std::string::npos) << warnings[0];
  }
}

// Entries as (machine, how much slower the collected build is than its reference); a step is
// flagged only between consecutive entries of one machine, with the size of the change.
TEST(History, StepsAreFlaggedWithinEachMachine) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, double>> entries;
    std::vector<std::string> steps;  // "from>to machine verdict"
  };
  const Case cases[] = {
      {"steady", {{"a", 1.2}, {"a", 1.2}, {"a", 1.2}}, {}},
      {"slower then back", {{"a", 1.2}, {"a", 1.38}, {"a", 1.2}}, {"0>1 a slower", "1>2 a faster"}},
      {"machines apart", {{"a", 1.2}, {"b", 1.38}, {"a", 1.2}, {"b", 1.38}}, {}},
      {"one machine's step across another's entry",
       {{"a", 1.2}, {"b", 1.2}, {"a", 1.38}},
       {"0>2 a slower"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistoryEntry> entries;
    for (auto [machine, factor] : c.entries) {
      Fixture f = fixture(12, factor);
      entries.push_back(
          HistoryEntry{"e", "2026", "unknown", machine,
                       analyse(f.selection, f.runs, test::suite_modes(), Metric::time)});
    }
    std::vector<std::string> got;
    for (const Step &step : flagged_steps(entries)) {
      if (step.ratio != "time\treference\tfibonacci\tfibonacci-collected") continue;
      got.push_back(std::to_string(step.from) + ">" + std::to_string(step.to) + " " + step.machine +
                    " " + change_verdict_name(step.change.verdict));
      double expected = step.change.verdict == stats::Verdict::slower ? 1.15 : 1 / 1.15;
      EXPECT_NEAR(step.change.shift, expected, 0.01);
    }
    EXPECT_EQ(got, c.steps);
  }
}

// A chart says under it why a machine has no point, by the judge's reason in each of the
// machine's entries; a chart without any point is only its title and those reasons, no empty axis.
TEST(History, AChartSaysWhyAMachineHasNoPoint) {
  struct Entry {
    std::string machine;
    int rounds;
    bool state_limited;
  };
  struct Case {
    std::vector<Entry> entries;
    std::string why;
    bool points;
  };
  const Case cases[] = {
      {{{"a", 12, true}, {"a", 12, true}}, "state-limited in both entries", false},
      {{{"a", 3, false}, {"a", 3, false}, {"a", 3, false}}, "too few runs in all 3 entries", false},
      {{{"a", 12, true}, {"a", 3, false}}, "state-limited in 1 entry, too few runs in 1 entry",
       false},
      {{{"a", 12, false}, {"b", 12, true}}, "state-limited in its one entry", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<HistoryEntry> entries;
    for (const Entry &e : c.entries) {
      Fixture f = fixture(e.rounds);
      Analysis analysis = analyse(f.selection, f.runs, test::suite_modes(), Metric::time);
      for (RatioSummary &ratio : analysis.ratios) ratio.state_limited = e.state_limited;
      entries.push_back(HistoryEntry{"e", "2026-12-14T01:27:00Z", "unknown", e.machine, analysis});
    }
    const size_t charts = entries[0].analysis.ratios.size();
    std::string page = history_page(entries);
    EXPECT_EQ(occurrences(page, ">" + c.why + "</text>"), charts) << page;
    EXPECT_EQ(occurrences(page, "machine-line"), c.points ? charts : 0u) << page;
    EXPECT_EQ(occurrences(page, "2026-12-14 01:27") > 0, c.points) << page;
  }
}

// Counts repeat exactly: a counted entry steps when its ratio of counts moves beyond the band, and
// counted and timed entries are never compared with one another.
TEST(History, CountedEntriesStepOnAnyChangeOfTheirExactRatios) {
  auto entry = [](double factor, Metric metric) {
    Fixture f = fixture(1, factor);
    for (RunRecord &record : f.runs) {
      record.measurement.instructions = static_cast<std::uint64_t>(record.measurement.wall_s * 1e9);
    }
    return HistoryEntry{"e", "2026", "unknown", "a",
                        analyse(f.selection, f.runs, test::suite_modes(), metric)};
  };
  const Metric counts = Metric::instructions, time = Metric::time;
  struct Case {
    std::string name;
    std::vector<std::pair<double, Metric>> entries;
    std::vector<std::string> steps;  // "from>to verdict"
  };
  const Case cases[] = {
      {"the same counts", {{1.2, counts}, {1.2, counts}}, {}},
      {"any change, however small", {{1.2, counts}, {1.205, counts}}, {"0>1 slower"}},
      {"beyond it", {{1.2, counts}, {1.25, counts}, {1.2, counts}}, {"0>1 slower", "1>2 faster"}},
      {"a timed entry between", {{1.2, counts}, {1.5, time}, {1.25, counts}}, {"0>2 slower"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistoryEntry> entries;
    for (auto [factor, metric] : c.entries) entries.push_back(entry(factor, metric));
    std::vector<std::string> got;
    for (const Step &step : flagged_steps(entries)) {
      // Of either metric, so that a step between a timed and a counted entry would show.
      if (!step.ratio.ends_with("\treference\tfibonacci\tfibonacci-collected")) continue;
      got.push_back(std::to_string(step.from) + ">" + std::to_string(step.to) + " " +
                    change_verdict_name(step.change.verdict));
    }
    EXPECT_EQ(got, c.steps);
    std::string page = history_page(entries);
    EXPECT_NE(page.find("Instruction count against the reference"), std::string::npos);
  }
}

// An entry of one ratio over 16 rounds: `fast` times the reference in the fast state with a
// spread of ±0.8% and 0.67 in the rounds listed as slow; its estimate is made as the analysis
// makes it, from the fast-state rounds where probed and from every round where not.
HistoryEntry ratio_entry(double fast, const std::vector<int> &slow_rounds, bool probed = true) {
  RatioSummary ratio;
  ratio.subject = "fibonacci";
  ratio.workloads = {"fibonacci"};
  ratio.numerator = "fibonacci-collected";
  ratio.denominator = "fibonacci-reference";
  std::vector<double> fast_values;
  for (int round = 1; round <= 16; round++) {
    bool slow = std::find(slow_rounds.begin(), slow_rounds.end(), round) != slow_rounds.end();
    double jitter = 1 + 0.004 * ((round * 7) % 5 - 2);
    ratio.values.push_back((slow ? 0.67 : fast) * jitter);
    ratio.rounds.push_back(round);
    ratio.states.push_back(!probed ? RunState::unprobed : slow ? RunState::slow : RunState::fast);
    if (!slow) fast_values.push_back(ratio.values.back());
  }
  Estimate estimate = Judge(Metric::time).estimate(probed ? fast_values : ratio.values, probed);
  ratio.interval = estimate.interval;
  ratio.state_limited = estimate.state_limited;
  if (probed) ratio.fast_rounds = static_cast<int>(fast_values.size());
  HistoryEntry entry{"e", "2026-12-13T10:00:00Z", "unknown", "a", {}};
  entry.analysis.metric = Metric::time;
  entry.analysis.ratios.push_back(ratio);
  return entry;
}

// A step between two entries is judged by each entry's own estimate of the ratio: overlapping
// fast-state values are no step however the rounds fall, a real move is one, and a state-limited
// entry is too few runs to tell, counted under the page's table but never flagged.
TEST(History, StepsAreJudgedByEachEntrysOwnEstimate) {
  struct Case {
    std::string name;
    std::vector<HistoryEntry> entries;
    stats::Verdict verdict;  // of the one comparison
  };
  const std::vector<int> slow_spell{4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Case cases[] = {
      {"A/A, one entry with a slow spell",
       {ratio_entry(0.5, {}), ratio_entry(0.5, slow_spell)},
       stats::Verdict::same},
      {"A/A, slow spells apart",
       {ratio_entry(0.5, {1, 2, 3}), ratio_entry(0.5, {9, 10, 11, 12})},
       stats::Verdict::same},
      // 1.2% apart with a ±0.8% spread: a test of the rounds as independent draws calls this a
      // step, the two intervals overlap.
      {"A/A, fast-state values that overlap",
       {ratio_entry(0.5, {4, 5}), ratio_entry(0.506, {10, 11, 12})},
       stats::Verdict::same},
      {"10% in the fast state",
       {ratio_entry(0.5, {4, 5}), ratio_entry(0.55, {10, 11, 12})},
       stats::Verdict::slower},
      {"10% faster", {ratio_entry(0.55, {}), ratio_entry(0.5, {1, 2})}, stats::Verdict::faster},
      {"a state-limited entry",
       {ratio_entry(0.5, {}), ratio_entry(0.55, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
       stats::Verdict::inconclusive},
      {"without probes, a slow spell widens the interval",
       {ratio_entry(0.5, {}, false), ratio_entry(0.5, slow_spell, false)},
       stats::Verdict::same},
      {"without probes, 10%",
       {ratio_entry(0.5, {}, false), ratio_entry(0.55, {}, false)},
       stats::Verdict::slower},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> comparisons = entry_comparisons(c.entries);
    ASSERT_EQ(comparisons.size(), 1u);
    EXPECT_EQ(std::string(change_verdict_name(comparisons[0].change.verdict)),
              change_verdict_name(c.verdict));
    bool step = c.verdict == stats::Verdict::slower || c.verdict == stats::Verdict::faster;
    EXPECT_EQ(flagged_steps(c.entries).size(), step ? 1u : 0u);
    std::string page = history_page(c.entries);
    EXPECT_EQ(page.find("<h2>Flagged steps</h2>\n<p>None.</p>") == std::string::npos, step);
    EXPECT_EQ(page.find("too few runs to tell in 1 of 1 comparisons") != std::string::npos,
              c.verdict == stats::Verdict::inconclusive);
  }
}

// A step is judged from the ratio's latest result: an entry where it was state-limited between
// two results hides no step, and is itself too few to tell.
TEST(History, AStepIsJudgedFromTheLatestEntryWhereTheRatioWasAResult) {
  const std::vector<int> limited{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<HistoryEntry> entries{ratio_entry(0.5, {}), ratio_entry(0.55, limited),
                                          ratio_entry(0.55, {}), ratio_entry(0.55, {})};
  struct Expected {
    size_t from, to;
    stats::Verdict verdict;
  };
  const Expected expected[] = {{0, 1, stats::Verdict::inconclusive},
                               {0, 2, stats::Verdict::slower},
                               {2, 3, stats::Verdict::same}};
  std::vector<Step> comparisons = entry_comparisons(entries);
  ASSERT_EQ(comparisons.size(), std::size(expected));
  for (size_t i = 0; i < comparisons.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(comparisons[i].from, expected[i].from);
    EXPECT_EQ(comparisons[i].to, expected[i].to);
    EXPECT_EQ(comparisons[i].change.verdict, expected[i].verdict);
  }
}

// A run of two builds (--against) of the fixture's programs, each round's two sides back to back
// with a probe of 2 ms before each run, the current side `factor` times as long as the against
// side; judged, as the runner judges it, by the level learned.
Results two_build_results(double factor, const LearnedLevel &learned) {
  Fixture f = fixture();
  std::vector<RunRecord> runs;
  for (RunRecord run : f.runs) {
    run.probe_s = 0.002;
    run.cpu = 0;
    runs.push_back(run);
    run.side = Side::against;
    run.measurement.wall_s /= factor;
    runs.push_back(run);
  }
  const Judge judge(Metric::time, learned);
  Results results = results_of(f);
  results.environment.date = "2026-12-13T16:28:41Z";
  results.runs = current_side(runs);
  results.analysis = analyse(results.selection, results.runs, test::suite_modes(), judge);
  results.against.emplace();
  results.against->runs = runs;
  std::erase_if(results.against->runs,
                [](const RunRecord &run) { return run.side == Side::current; });
  results.against->paired = against_ratios(results.selection, runs, judge);
  return results;
}

// An entry of two builds keeps which side is which, and reads back the paired ratios its run
// reported: judged by the level the run learned where it used one, else by its own.
TEST(History, AnEntryOfTwoBuildsKeepsItsSidesAndItsRunsPairedRatios) {
  struct Case {
    std::string name;
    std::optional<std::string> current_commit, against_commit;
    LearnedLevel learned;
    bool state_limited;
  };
  const Case cases[] = {
      {"both in git work trees, the run's own level", "0123456", "89abcde", {}, false},
      {"neither in a git work tree, a learned level above the run's", std::nullopt, std::nullopt,
       LearnedLevel{.level_s = 0.003, .runs = 4}, false},
      // Every probe lies beyond the learned level's threshold: no fast round.
      {"one in a git work tree, a learned level below every probe", std::nullopt, "89abcde",
       LearnedLevel{.level_s = 0.0015, .runs = 4}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = scratch_folder();
    Results one_build = results_of(fixture());
    one_build.environment.date = "2026-12-13T10:00:00Z";
    add_history_entry(folder, one_build, "host");
    Results results = two_build_results(1.05, c.learned);
    results.against->current_folder = "/suite/build/bin";
    results.against->current_commit = c.current_commit;
    results.against->folder = "/other/build/bin";
    results.against->commit = c.against_commit;
    add_history_entry(folder, results, "host");
    std::vector<std::string> warnings;
    std::vector<HistoryEntry> entries = read_history(folder, test::suite_modes(), warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].paired.empty());
    EXPECT_FALSE(entries[0].sides);
    const HistoryEntry &ab = entries[1];
    ASSERT_TRUE(ab.sides);
    EXPECT_EQ(ab.sides->current_folder, "/suite/build/bin");
    EXPECT_EQ(ab.sides->current_commit, c.current_commit);
    EXPECT_EQ(ab.sides->against_folder, "/other/build/bin");
    EXPECT_EQ(ab.sides->against_commit, c.against_commit);
    // The current side's analysis is the run's, the against side's runs left out of it.
    EXPECT_EQ(ab.analysis.ratios.size(), results.analysis.ratios.size());
    ASSERT_EQ(ab.paired.size(), results.against->paired.size());
    for (size_t i = 0; i < ab.paired.size(); i++) {
      const RatioSummary &read = ab.paired[i], &ran = results.against->paired[i];
      SCOPED_TRACE(ran.numerator);
      EXPECT_EQ(read.numerator, ran.numerator);
      EXPECT_EQ(read.state_limited, c.state_limited);
      EXPECT_EQ(read.state_limited, ran.state_limited);
      EXPECT_EQ(read.fast_rounds, ran.fast_rounds);
      EXPECT_EQ(report::paired_figure(read), report::paired_figure(ran));
      EXPECT_EQ(read.verdict, ran.verdict);
    }
  }
}

// An entry of the history that holds a paired ratio for each program named, or none.
HistoryEntry paired_entry(const std::string &date, const std::string &machine,
                          const std::vector<RatioSummary> &paired) {
  HistoryEntry entry{date, date, "0123456", machine, {}};
  entry.paired = paired;
  if (!paired.empty()) {
    entry.sides = EntrySides{"/suite/build/bin", "/other/build/bin", "0123456", {}};
  }
  return entry;
}

// The paired charts span the entries of two builds alone, each point over the band of no
// difference, and say under a chart why a machine has no point; a history without such entries
// has no such section.
TEST(History, PairedChartsSpanTheEntriesOfTwoBuilds) {
  const RatioSummary slower = paired_ratio("fib-a", {1.05, 1.04, 1.06, 0.95}, 20);
  const RatioSummary limited = paired_ratio("fib-a", {1.05, NAN, NAN}, 20, true);
  const RatioSummary other = paired_ratio("fib-b", {1.0, 0.995, 1.005, 0.95}, 20);
  struct Case {
    std::string name;
    std::vector<HistoryEntry> entries;
    size_t charts, points;  // charts with points, points of fib-a
    std::string why;        // under fib-a's chart
  };
  const Case cases[] = {
      {"no entry of two builds",
       {paired_entry("2026-12-14T01:00:00Z", "a", {}),
        paired_entry("2026-12-14T02:00:00Z", "a", {})},
       0, 0, ""},
      {"between entries of one build",
       {paired_entry("2026-12-14T01:00:00Z", "a", {}),
        paired_entry("2026-12-14T02:00:00Z", "a", {slower, other}),
        paired_entry("2026-12-14T03:00:00Z", "a", {}),
        paired_entry("2026-12-14T04:00:00Z", "a", {slower, other})},
       2, 2, ""},
      {"state-limited on one machine",
       {paired_entry("2026-12-14T02:00:00Z", "a", {slower, other}),
        paired_entry("2026-12-14T04:00:00Z", "b", {limited, other})},
       2, 1, "state-limited in its one entry"},
      {"not run on both sides on one machine",
       {paired_entry("2026-12-14T02:00:00Z", "a", {slower, other}),
        paired_entry("2026-12-14T04:00:00Z", "b", {other}),
        paired_entry("2026-12-14T05:00:00Z", "b", {other})},
       2, 1, "not measured in both entries"},
      {"no point at all",
       {paired_entry("2026-12-14T02:00:00Z", "a", {limited}),
        paired_entry("2026-12-14T04:00:00Z", "a", {limited})},
       0, 0, "state-limited in both entries"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = history_page(c.entries);
    const bool paired = std::any_of(c.entries.begin(), c.entries.end(),
                                    [](const HistoryEntry &e) { return !e.paired.empty(); });
    EXPECT_EQ(page.find("Paired time ratios, current / against") != std::string::npos, paired);
    EXPECT_EQ(occurrences(page, "/other/build/bin (not in a git work tree)"),
              static_cast<size_t>(std::count_if(c.entries.begin(), c.entries.end(),
                                                [](const HistoryEntry &e) { return e.sides; })));
    // The band of no difference, once per chart with points; the entries of one build have no
    // date under the paired charts.
    EXPECT_EQ(occurrences(page, "<rect "), c.charts) << page;
    EXPECT_EQ(occurrences(page, "2026-12-14 01:00") + occurrences(page, "2026-12-14 03:00"), 0u);
    EXPECT_EQ(occurrences(page, "0123456: 1.050× [1.040, 1.060] slower"), c.points) << page;
    if (!c.why.empty()) {
      EXPECT_EQ(occurrences(page, ">" + c.why + "</text>"), 1u) << page;
    }
  }
}

// The paired charts come in the order of each program's latest paired ratio: first those the
// judge found slower or faster, then the other results, then those that are none; within each,
// the furthest from 1 first.
TEST(History, PairedChartsPutTheProgramsThatMovedFirst) {
  struct Case {
    std::string name;
    std::vector<RatioSummary> earlier, latest;
    std::vector<std::string> order;
  };
  const RatioSummary same = paired_ratio("same", {1.004, 1.001, 1.007, 0.95}, 20),
                     slower = paired_ratio("slower", {1.05, 1.04, 1.06, 0.95}, 20),
                     faster = paired_ratio("faster", {0.9, 0.88, 0.92, 0.95}, 20),
                     undecided = paired_ratio("undecided", {1.02, 0.995, 1.045, 0.95}, 20),
                     limited = paired_ratio("limited", {1.3, NAN, NAN}, 20, true),
                     back = paired_ratio("slower", {1.0, 0.998, 1.002, 0.95}, 20);
  const Case cases[] = {
      {"by verdict, then by distance from 1",
       {},
       {same, slower, limited, faster, undecided},
       {"faster", "slower", "undecided", "same", "limited"}},
      {"by the latest entry, not an earlier move",
       {slower, same},
       {same, back},
       {"same", "slower"}},
      {"a program the latest entry lacks, by its own latest",
       {faster},
       {slower},
       {"faster", "slower"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HistoryEntry> entries;
    if (!c.earlier.empty()) entries.push_back(paired_entry("2026-12-14T01:00:00Z", "a", c.earlier));
    entries.push_back(paired_entry("2026-12-14T02:00:00Z", "a", c.latest));
    const std::string page = history_page(entries);
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string &program : c.order) {
      size_t at = page.find(">" + program + " (current / against)</text>");
      ASSERT_NE(at, std::string::npos) << program;
      found.push_back({at, program});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (const auto &[at, program] : found) order.push_back(program);
    EXPECT_EQ(order, c.order);
  }
}

// The entries of counted runs are analysed by their counts, not by the time valgrind took: each
// ratio is the exact ratio of the counts, and a count that moved between two entries is a step.
TEST(Counts, HistoryAnalysesCountedEntriesByTheirCounts) {
  const std::string folder = scratch_folder();
  const std::pair<const char *, std::uint64_t> runs[] = {{"2026-12-13T10:00:00Z", 1200000},
                                                         {"2026-12-13T11:00:00Z", 1260001}};
  for (auto [date, collected] : runs) {
    Results results = counted_results(counted(collected));
    results.environment.date = date;
    add_history_entry(folder, results, "host");
  }
  std::vector<std::string> warnings;
  std::vector<HistoryEntry> entries = read_history(folder, test::suite_modes(), warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  ASSERT_EQ(entries.size(), 2u);
  for (size_t i = 0; i < entries.size(); i++) {
    SCOPED_TRACE(entries[i].date);
    EXPECT_EQ(entries[i].analysis.metric, Metric::instructions);
    const RatioSummary *ratio = format::find_ratio(entries[i].analysis, RatioKind::reference,
                                                   "fibonacci", "fibonacci-collected");
    ASSERT_NE(ratio, nullptr);
    EXPECT_TRUE(ratio->exact);
    EXPECT_DOUBLE_EQ(ratio->interval.estimate, runs[i].second / 1000000.0);
  }
  std::vector<std::string> steps;
  for (const Step &step : flagged_steps(entries)) {
    if (step.ratio != "instructions\treference\tfibonacci\tfibonacci-collected") continue;
    steps.push_back(change_verdict_name(step.change.verdict));
    EXPECT_DOUBLE_EQ(step.change.shift, 1.260001 / 1.2);
  }
  EXPECT_EQ(steps, std::vector<std::string>{"slower"});
}

}  // namespace
}  // namespace zel
