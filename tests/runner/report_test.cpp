#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "against.h"
#include "analysis.h"
#include "compare.h"
#include "output_folder.h"
#include "report.h"
#include "report_document.h"
#include "report_figures.h"
#include "report_lines.h"
#include "support/child.h"
#include "support/occurrences.h"
#include "support/programs.h"
#include "support/run_fixture.h"
#include "support/temp_folder.h"
#include "support/two_builds.h"
#include "svg.h"
#include "text.h"

namespace zel {
namespace {

using test::counted_run;
using test::Fixture;
using test::fixture;
using test::occurrences;
using test::paired_ratio;
using test::results_of;
using test::run;
using test::summary;
using test::temporary_folder;

// The terminal report, the Markdown report and the page, as plain text.
std::vector<std::string> every_format(const Results &results) {
  // The page has to stay last: the test of state-limited ratios finds it by its position at the
  // back, because its chart shows the word once more for each ratio.
  return {terminal_report(results, false), markdown_report(results), results_html(results)};
}

// A ratio wider than the target carries a mark in its cell; one line counts them. The fixture's
// collector ratio is the same in every round, so only one round leaves it wide. A target of 0 is
// none, which no ratio falls short of.
TEST(Reports, RatiosShortOfTheTargetAreMarkedInTheirCellsAndCountedOnce) {
  struct Case {
    int rounds;
    double target;
    size_t marked;
    std::string line;
  };
  // The five ratios are two against the reference, the collector's cost and two suite scores. At
  // ±0.1% the constant collector ratio still meets the target, which leaves 4 marked. With one
  // round no ratio has an interval, so all 5 fall short even of ±5%.
  const Case cases[] = {
      {12, 0.05, 0, ""},
      {12, 0.001, 4, "† 4 of 5 ratios short of the target ±0.1%"},
      {1, 0.05, 5, "† 5 of 5 ratios short of the target ±5.0%"},
      {1, 0, 0, "no target (--precision 0)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rounds << " rounds, target " << c.target);
    Results results = results_of(fixture(c.rounds));
    // The target is a setting the reports read when they mark ratios, so it can be set after the
    // analysis without judging the runs again.
    results.settings.schedule.target_half_width = c.target;
    for (const std::string &report : every_format(results)) {
      // One mark stands in each short ratio's cell and one more opens the line that counts them: 4
      // marked ratios make 5 marks. With none marked the line goes too, so the count is 0 and not
      // 1.
      EXPECT_EQ(occurrences(report, "†"), c.marked + (c.marked ? 1 : 0)) << report;
      EXPECT_NE(report.find(c.line), std::string::npos) << report;
      EXPECT_EQ(report.find("budget spent"), std::string::npos);
    }
  }
}

// The fixture's results as a probed run judged them: 45% of the runs in the fast state, the level
// learned over learned_runs earlier runs (none: this run's own) of the earlier_runs that learned
// one.
Results probed_results(int learned_runs, int earlier_runs = 0) {
  Results results = results_of(fixture());
  // The fixture's runs carry no probe times, so the state is written over the finished analysis.
  // The fast level is 2.1 ms and the threshold 2.268 ms, which the reports print as 2.10 ms and
  // 2.27 ms.
  results.analysis.state = StateSummary{true, 0.0021, learned_runs, 0.002268, 0.45, earlier_runs};
  // Seven fast rounds of the fixture's twelve is what the state table prints as 7/12.
  for (RatioSummary &ratio : results.analysis.ratios) ratio.fast_rounds = 7;
  return results;
}

// The lines of the terminal report's section under that heading.
std::vector<std::string> terminal_section(const std::string &report, const std::string &heading) {
  std::vector<std::string> lines, all = text::split(report, '\n');
  auto at = std::find(all.begin(), all.end(), heading);
  // Stepping past the heading is allowed only when it was found; adding 1 to the end iterator
  // would be undefined. The end is also tested before the line is read.
  for (at = at == all.end() ? at : at + 1; at != all.end() && !at->empty(); ++at) {
    lines.push_back(*at);
  }
  return lines;
}

// A probed run says near the top how the machine's state was judged, names its ratios as the fast
// state's and shows each ratio's fast rounds; a run without probes shows none of it.
TEST(Reports, MachineStateIsShownOnlyForProbedRuns) {
  struct Case {
    const char *name;
    bool probed;
    int learned_runs, earlier_runs;
    std::string source;
    int off_cpu_runs = 0;  // runs slow as they were off their CPU, whatever their probes
    std::string off_cpu = "";
  };
  const Case cases[] = {
      {"no probes", false, 0, 0, ""},
      {"first run on the machine", true, 0, 0, "this run's own (no earlier run on this machine)"},
      {"learned level", true, 5, 5, "learned over 5 earlier runs on this machine"},
      {"own level below the learned one", true, 0, 4,
       "this run's own, below the one 4 earlier runs on this machine learned"},
      {"learned from one run", true, 1, 1, "learned over 1 earlier run on this machine"},
      {"own level below one run's", true, 0, 1,
       "this run's own, below the one 1 earlier run on this machine learned"},
      {"a run off its CPU", true, 5, 5, "learned over 5 earlier runs on this machine", 1,
       "; 1 run off its CPU for over 5% of its time, slow whatever its probe"},
      {"runs off their CPU", true, 5, 5, "learned over 5 earlier runs on this machine", 12,
       "; 12 runs off their CPU for over 5% of their time, slow whatever their probes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Results results =
        c.probed ? probed_results(c.learned_runs, c.earlier_runs) : results_of(fixture());
    results.analysis.state.off_cpu_runs = c.off_cpu_runs;
    report::Document document = report::results_document(results);
    const std::string line =
        "machine state: 45% of the runs in the fast state (state probe at "
        "most 2.27 ms, fast level 2.10 ms, " +
        c.source + ")" + c.off_cpu + "; the ratios are estimated from the fast-state rounds";
    ASSERT_FALSE(document.sections.empty());
    EXPECT_EQ(document.sections[0].heading == "Machine state", c.probed);
    if (c.probed) {
      EXPECT_EQ(std::get<report::Lines>(document.sections[0].blocks[0]).lines,
                std::vector<std::string>{line});
    }
    for (const std::string &report : every_format(results)) {
      EXPECT_EQ(report.find("machine state: 45% of the runs") != std::string::npos, c.probed);
      EXPECT_EQ(occurrences(report, "in the fast state, 95% interval"), c.probed ? 1u : 0u);
      EXPECT_EQ(occurrences(report, "7/12"), c.probed ? 5u : 0u) << report;
    }
    for (const std::string &row :
         terminal_section(terminal_report(results, false), "Fast and slow state")) {
      EXPECT_LE(format::display_width(row), 100u) << row;
    }
  }
}

// A state-limited ratio shows no figures, only the word, toned inconclusive and without the mark
// of a ratio short of the target; one line after the tables counts them and says what would help.
TEST(Reports, StateLimitedRatiosShowTheWordAndOneLineSaysWhatWouldHelp) {
  struct Case {
    std::vector<size_t> limited;  // indices into the ratios
    double target;
    std::string short_line;
  };
  // At ±0.1% four ratios are short of the target. Making the first of them state-limited takes it
  // out of that count, leaving 3, while the total stays 5. At ±5% none is short, so the line about
  // the target is not expected there.
  const Case cases[] = {
      {{}, 0.001, "† 4 of 5 ratios short of the target ±0.1%"},
      {{0}, 0.001, "† 3 of 5 ratios short of the target ±0.1%"},
      {{0, 3}, 0.05, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.limited.size() << " limited, target " << c.target);
    Results results = probed_results(3);
    results.settings.schedule.target_half_width = c.target;
    // The flag is set after the analysis. The ratio keeps its interval, so the reports have to
    // hide the figures because of the flag and not because there are none.
    for (size_t i : c.limited) results.analysis.ratios[i].state_limited = true;
    const std::string line =
        std::to_string(c.limited.size()) +
        " of 5 ratios state-limited: too few rounds in the fast state for an estimate; a longer "
        "--budget, a quieter machine or --metric instructions would help";
    const std::vector<std::string> reports = every_format(results);
    for (const std::string &report : reports) {
      // Each in its table cell and its row of the state table, on the page in the chart too, and
      // once in the line.
      size_t words = (&report == &reports.back() ? 3 : 2) * c.limited.size() + !c.limited.empty();
      // The bool adds 1 for the summary line when there is one. With two limited ratios the
      // terminal and Markdown reports hold 2 × 2 + 1 = 5 words and the page 3 × 2 + 1 = 7; with
      // none limited the count is 0 everywhere.
      EXPECT_EQ(occurrences(report, "state-limited"), words) << report;
      EXPECT_EQ(occurrences(report, "would help"), c.limited.empty() ? 0u : 1u) << report;
      if (!c.limited.empty()) {
        EXPECT_NE(report.find(line), std::string::npos) << report;
      }
      EXPECT_NE(report.find(c.short_line), std::string::npos) << report;
    }
    for (size_t i : c.limited) {
      // The figure itself is checked as well, since the formats take its display, tone and mark: a
      // limited ratio must not be marked as short even under a target its interval would miss.
      const report::RatioFigure figure = report::ratio_figure(results.analysis.ratios[i], c.target);
      EXPECT_EQ(figure.display, report::Display::no_result);
      EXPECT_EQ(figure.tone, Tone::inconclusive);
      EXPECT_FALSE(figure.short_of_target);
    }
  }
}

// A ratio without an estimate shows the judge's reason in place of its figures, in every format's
// cells and in the page's chart; a ratio with one shows its figures.
TEST(Reports, ARatioWithoutAnEstimateSaysWhyInItsPlace) {
  struct Case {
    const char *name;
    int rounds;
    bool state_limited;
    std::string reason;
  };
  // Three rounds are below the 6 runs a side an estimate needs, so the interval has no bounds and
  // the reason is too few runs. The last case has rounds enough and is withheld by the flag alone.
  const Case cases[] = {
      {"an estimate", 12, false, ""},
      {"too few rounds for an interval", 3, false, "too few runs"},
      {"state-limited", 12, true, "state-limited"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Results results = results_of(fixture(c.rounds));
    for (RatioSummary &ratio : results.analysis.ratios) ratio.state_limited = c.state_limited;
    for (const std::string &report : every_format(results)) {
      EXPECT_EQ(report.find("[-, -]"), std::string::npos) << report;
      if (c.reason.empty()) {
        EXPECT_EQ(report.find("too few runs"), std::string::npos) << report;
        EXPECT_EQ(report.find("state-limited"), std::string::npos) << report;
      } else {
        // At least one reason per ratio is asked for rather than an exact count, because the page
        // repeats the reason in its chart and a report may give it in more than one table.
        EXPECT_GE(occurrences(report, c.reason), results.analysis.ratios.size()) << report;
      }
    }
    std::string chart = svg_chart(results);
    // The chart has four places for the five ratios. Each holds either a point or the reason, so
    // the circles drop from 4 to 0 when the reason takes their place.
    EXPECT_EQ(occurrences(chart, "<circle"), c.reason.empty() ? 4u : 0u) << chart;
    if (!c.reason.empty()) {
      // The angle brackets make sure the reason is the whole text of an element and not part of a
      // longer sentence in the chart.
      EXPECT_EQ(occurrences(chart, ">" + c.reason + "<"), 4u) << chart;
    }
  }
}

// A program the judge finds varying by itself gets one line with its range in every format; a
// steady one none.
TEST(Reports, ProgramThatVariesByItselfGetsOneLineWithItsRange) {
  for (bool varies : {false, true}) {
    SCOPED_TRACE(varies ? "collected half again as slow in every third round" : "steady");
    Fixture f = fixture();
    std::vector<double> collected;
    for (RunRecord &record : f.runs) {
      // The warm-up is left alone and kept out of the list, since the reported range and its count
      // of 12 cover the timed runs only.
      if (record.program != "fibonacci-collected" || record.round == 0) continue;
      // Rounds 3, 6, 9 and 12 become half again as slow. The time is changed before it is added to
      // the list, so the expected range includes the slow runs just as the report does.
      if (varies && record.round % 3 == 0) record.measurement.wall_s *= 1.5;
      collected.push_back(record.measurement.wall_s);
    }
    Results results = results_of(f);
    // The expected text is built from the smallest and largest time with the report's own duration
    // format, so the test does not depend on the fixture's exact noise.
    const std::string line =
        "fibonacci-collected varies by itself: " +
        format::duration(*std::min_element(collected.begin(), collected.end())) + " to " +
        format::duration(*std::max_element(collected.begin(), collected.end())) + " over 12 runs";
    for (const std::string &report : every_format(results)) {
      EXPECT_EQ(occurrences(report, "varies by itself"), varies ? 1u : 0u) << report;
      EXPECT_EQ(occurrences(report, line), varies ? 1u : 0u) << report;
    }
  }
}

// Each ratio's figure as the judge left its estimate: a ratio of counts exactly, to three
// decimals and never marked; an interval marked only when it is wider than a target there is; an
// unbounded or a state-limited one is no result: the judge's reason alone, toned inconclusive
// whatever its verdict, marked only when too few runs left it unbounded.
TEST(Reports, EachRatioShowsAsItsEstimateAllows) {
  using report::Display;
  using stats::Verdict;
  // The fields are the estimate, the low and high bounds and the confidence. NAN bounds stand for
  // an interval that could not be had, and a ratio of counts has both bounds equal to its
  // estimate.
  const stats::Interval exact{1.0833, 1.0833, 1.0833, 1}, wide{1.08, 1.06, 1.10, 0.96},
      unbounded{1.05, NAN, NAN, 0};
  struct Case {
    const char *name;
    stats::Interval interval;
    bool exact, state_limited;
    Verdict verdict;
    double target;
    Display display;
    std::string text;
    Tone tone;
    bool short_of_target;
  };
  // The wide interval reaches 0.02 to each side of 1.08, about 1.9%, so it misses a target of 1%
  // and meets one of 5%. A target of 0 marks nothing. The state-limited case has this same
  // interval and a slower verdict under a 0.1% target, yet comes out inconclusive and unmarked:
  // the flag is decided before either.
  const Case cases[] = {
      {"counts", exact, true, false, Verdict::slower, 0.001, Display::exact, "1.083× slower",
       Tone::worse, false},
      {"wider than the target", wide, false, false, Verdict::slower, 0.01, Display::interval,
       "1.08× [1.06, 1.10] slower", Tone::worse, true},
      {"within the target", wide, false, false, Verdict::slower, 0.05, Display::interval,
       "1.08× [1.06, 1.10] slower", Tone::worse, false},
      {"no target", wide, false, false, Verdict::faster, 0, Display::interval,
       "1.08× [1.06, 1.10] faster", Tone::better, false},
      {"unbounded", unbounded, false, false, Verdict::inconclusive, 0.05, Display::no_result,
       "too few runs", Tone::inconclusive, true},
      {"state-limited", wide, false, true, Verdict::slower, 0.001, Display::no_result,
       "state-limited", Tone::inconclusive, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the fields that decide the figure are filled in; the others keep their defaults.
    RatioSummary ratio;
    ratio.interval = c.interval;
    ratio.exact = c.exact;
    ratio.state_limited = c.state_limited;
    ratio.verdict = c.verdict;
    const report::RatioFigure figure = report::ratio_figure(ratio, c.target);
    EXPECT_EQ(figure.display, c.display);
    EXPECT_EQ(figure.text, c.text);
    EXPECT_EQ(figure.tone, c.tone);
    EXPECT_EQ(figure.short_of_target, c.short_of_target);
  }
}

// The state table shows a ratio's slow-state value where it has one, an empty cell otherwise.
TEST(Reports, SlowStateValueStandsBesideTheFastOne) {
  Results results = probed_results(0);
  // Just the first ratio gets a slow-state value, so one row must show it and the remaining rows
  // must leave the cell empty rather than repeat it or print dashes.
  results.analysis.ratios[0].slow = stats::Interval{1.43, 1.38, 1.49, 0.95};
  const std::vector<report::Row> rows = report::state_rows(results.analysis);
  // The first row is the header, so ratio i stands in row i + 1. The size is asserted first
  // because the lines below index into the rows.
  ASSERT_EQ(rows.size(), results.analysis.ratios.size() + 1);
  EXPECT_EQ(rows[0][3].text, "slow state");
  EXPECT_EQ(rows[1][0].text, results.analysis.ratios[0].numerator);
  EXPECT_EQ(rows[1][3].text, "1.43× [1.38, 1.49]");
  for (size_t r = 2; r < rows.size(); r++) EXPECT_EQ(rows[r][3].text, "") << r;
  for (const std::string &report : every_format(results)) {
    EXPECT_EQ(occurrences(report, "1.43×"), 1u) << report;
  }
  // A run without probes gives no rows at all, not a lone header, so no empty table is printed.
  EXPECT_TRUE(report::state_rows(results_of(fixture()).analysis).empty());
}

// Every format opens with the answer and carries the same warnings.
TEST(Reports, EveryFormatOpensWithTheAnswerAndSaysWhatHasTooFewRuns) {
  // Three rounds give each program 3 timed runs, half of the 6 that an estimate needs.
  Fixture f = fixture(3);
  Results results = results_of(f);
  // Comparing the runs with themselves brings in a second place where there are too few runs. The
  // warning must still appear once in the report and name all three programs together.
  results.comparison =
      Comparison{"baseline", compare_runs(f.runs, f.runs, Judge(Metric::time)), {}};
  for (const std::string &report : every_format(results)) {
    size_t costs = report.find("Mode costs"), headline = report.find("Median time per build"),
           run = report.find("3 rounds after");
    EXPECT_LT(costs, headline) << report;
    EXPECT_LT(headline, run) << report;
    EXPECT_EQ(occurrences(report, "an estimate needs 6 runs a side"), 1u) << report;
    EXPECT_NE(report.find("fibonacci-collected, fibonacci-uncollected, fibonacci-reference"),
              std::string::npos)
        << report;
  }
}

// Names no manifest accepts, as a report may still be handed them: every format shows them as
// its own text and they change nothing around them.
TEST(Reports, HostileNamesStayTextInEveryFormat) {
  const std::string names[] = {"a|b|c",
                               "<script>x</script>",
                               "`code`\nnext",
                               "\x1b[2J\x1b]0;t\a",
                               "[x](http://e.org) *em* # h",
                               "- item",
                               "1. first",
                               "bad \xff\xc2"};
  for (const std::string &name : names) {
    SCOPED_TRACE(text::c_escaped(name));
    Fixture f = fixture();
    for (SelectedProgram &selected : f.selection) selected.program.workload = name;
    f.selection[0].program.name = name;
    for (RunRecord &record : f.runs) {
      if (record.program == "fibonacci-collected") record.program = name;
    }
    Results results = results_of(f);
    results.comparison = Comparison{name,
                                    compare_runs(f.runs, f.runs, Judge(Metric::time)),
                                    {{name, Gap::absent_from_baseline}}};

    std::string terminal = terminal_report(results, true);
    for (const char *code : {"\033[31m", "\033[32m", "\033[33m", "\033[0m"}) {
      for (size_t at; (at = terminal.find(code)) != std::string::npos;) {
        terminal.erase(at, std::strlen(code));
      }
    }
    for (size_t at = 0; at < terminal.size();) {
      text::CodePoint point = text::decode_utf8(terminal, at);
      ASSERT_TRUE(point.value == '\n' || (point.value >= 0x20 && point.value != 0x7f &&
                                          !(point.value >= 0x80 && point.value < 0xa0)))
          << "at " << at << ": " << text::c_escaped(terminal.substr(at, 20));
      at += point.length;
    }

    // Each Markdown table row has as many unescaped bars as its header; no markup is left open.
    std::istringstream markdown(markdown_report(results));
    size_t bars = 0;
    for (std::string line; std::getline(markdown, line);) {
      size_t unescaped = 0;
      for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\\') {
          i++;
        } else if (std::string_view("|<>`*[]").find(line[i]) != std::string_view::npos) {
          EXPECT_EQ(line[i], '|') << line;
          unescaped++;
        }
      }
      if (line.empty() || line[0] != '|') bars = 0;
      if (!line.empty() && line[0] == '|') {
        if (bars == 0) bars = unescaped;
        EXPECT_EQ(unescaped, bars) << line;
      }
      EXPECT_FALSE(line.rfind("- - ", 0) == 0 || line.rfind("- 1.", 0) == 0) << line;
    }

    std::string page = results_html(results);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("\x1b"), std::string::npos);
    std::string folder = temporary_folder();
    write_whole_file(folder + "/page.html", page);
    test::ChildResult check = test::run_child({.argv = {"python3", "-c", R"(
import re, sys, xml.dom.minidom
from html.parser import HTMLParser
class Rows(HTMLParser):
    def __init__(self):
        super().__init__()
        self.cells, self.widths, self.svg = 0, [], ''
    def handle_starttag(self, tag, attrs):
        if tag == 'tr':
            self.cells = 0
        if tag in ('td', 'th'):
            self.cells += 1
    def handle_endtag(self, tag):
        if tag == 'tr':
            self.widths.append(self.cells)
page = open(sys.argv[1], encoding='utf-8').read()
rows = Rows()
rows.feed(page)
assert 0 not in rows.widths, rows.widths
for chart in re.findall(r'<svg.*?</svg>', page, re.S):
    xml.dom.minidom.parseString(chart)
)",
                                                        folder + "/page.html"}});
    EXPECT_EQ(check.exit_status, 0) << check.err;
  }
}

// A run repeated because the runner was stopped is no run of its program: the strip leaves it
// out, and the outlier flags stay on the runs they belong to.
// Each way the runs were placed has its own words; following the fast CPU counts the blocks on
// each CPU.
TEST(Reports, PinningLineSaysWhereTheRunsWentAndWhy) {
  struct Case {
    PinChoice pinning;
    std::string line;
  };
  // The opening words are the same in each case that follows the fast CPU, so the cases below give
  // only how their line ends.
  const std::string following = "followed the fast CPU: each workload's block of runs pinned";
  // The blocks on each CPU and the withdrawals come from separate lists: one case has 7 blocks on
  // CPU 1 and its withdrawal after 9, and each number appears in its own clause. A CPU withdrawn
  // after 0 blocks is still named, and running out of followed CPUs adds a last clause.
  const Case cases[] = {
      {{.reason = PinReason::counted}, "not pinned: instruction counts do not depend on the CPU"},
      {{.reason = PinReason::pin_none}, "not pinned (--pin none)"},
      {{.cpu = 3, .reason = PinReason::pin_cpu}, "pinned to CPU 3 (--pin)"},
      {{.reason = PinReason::one_cpu}, "not pinned: one CPU"},
      {{.followed = {0, 1}, .reason = PinReason::following}, "; blocks none"},
      {{.followed = {0, 1}, .blocks_on = {{1, 12}}, .reason = PinReason::following},
       "; blocks 12 on CPU 1"},
      {{.followed = {0, 3}, .blocks_on = {{0, 40}, {3, 2}}, .reason = PinReason::following},
       "; blocks 40 on CPU 0, 2 on CPU 3"},
      {{.followed = {0, 1},
        .blocks_on = {{0, 5}, {1, 7}},
        .withdrawn = {{1, 9}},
        .reason = PinReason::following},
       "blocks 5 on CPU 0, 7 on CPU 1; CPU 1 withdrawn from the runner after 9 blocks"},
      {{.followed = {0, 1},
        .blocks_on = {{0, 3}},
        .withdrawn = {{0, 3}, {1, 0}},
        .no_cpu_left = true,
        .reason = PinReason::following},
       "; CPU 0 withdrawn from the runner after 3 blocks; CPU 1 withdrawn from the runner after "
       "0 blocks; no followed CPU was left, so the runs stopped there"},
  };
  for (const Case &c : cases) {
    std::string line = report::pinning_line(c.pinning);
    // Lines about following are compared at their start and end, which leaves the list of CPUs
    // between them unchecked. The other lines are compared whole.
    if (c.pinning.reason == PinReason::following) {
      EXPECT_TRUE(line.starts_with(following)) << line;
      EXPECT_TRUE(line.ends_with(c.line)) << line;
    } else {
      EXPECT_EQ(line, c.line);
    }
  }
}

TEST(Reports, StripOfRunsLeavesOutRepeatedRuns) {
  Fixture f = fixture();
  // At 90 s the run would stand out in the strip, and its time, 90.00 s, can be searched for
  // because no other run comes near it.
  RunRecord disturbed = run("fibonacci-collected", 5, 90);
  disturbed.repeated = RepeatReason::runner_stopped;
  f.runs.insert(f.runs.begin() + 5 * 3, disturbed);
  std::string strip = run_strips(results_of(f));
  // Three programs with 13 rounds each make 39 circles, the warm-up included. The repeated run
  // would make it 40.
  EXPECT_EQ(occurrences(strip, "<circle"), 3 * 13u) << strip;
  EXPECT_EQ(strip.find("90.00 s"), std::string::npos) << strip;
  // Round 5 has one run of each of the three programs, though the collected build ran twice in it.
  EXPECT_EQ(occurrences(strip, "round 5: "), 3u) << strip;
}

// One round gives no interval, so the widest one has no width to print. The summary must say so in
// words and not put a dash after the ± sign.
TEST(Reports, SummaryNamesAnUnboundedIntervalSo) {
  std::string report = terminal_report(results_of(fixture(1)), false);
  EXPECT_NE(report.find("widest interval unbounded"), std::string::npos) << report;
  EXPECT_EQ(report.find("±-"), std::string::npos) << report;
}

TEST(Reports, TerminalTableIsAlignedAndColouredOnlyOnRequest) {
  Results results = results_of(fixture());
  std::string plain = terminal_report(results, false);
  EXPECT_EQ(plain.find('\033'), std::string::npos);
  // The slower collected build is shown in red, the code 31, when colour is asked for, while the
  // plain report holds no escape character at all.
  EXPECT_NE(terminal_report(results, true).find("\033[31m"), std::string::npos);
  std::istringstream lines(plain);
  std::string line, header;
  // Skips ahead to the heading of the table. The line after it is the header and the one after
  // that the first row, which the next two reads depend on.
  while (std::getline(lines, line) && line.rfind("Median time per build", 0) != 0) {
  }
  std::getline(lines, header);
  std::getline(lines, line);
  EXPECT_NE(line.find("1.20× [1.20, 1.20] slower"), std::string::npos) << line;
  // Columns are compared by display width because the row contains × before the reference column
  // and the header does not: × is two bytes but one column, so byte positions would differ in an
  // aligned table. The last 500.0 ms in the row is the one under the reference heading.
  size_t column = format::display_width(header.substr(0, header.find("reference")));
  EXPECT_EQ(format::display_width(line.substr(0, line.rfind("500.0 ms"))), column) << plain;
}

TEST(Reports, ProgramOutputIsShownEscaped) {
  struct Case {
    std::string raw, shown;
  };
  const Case cases[] = {
      {"42\n", "42\\n"},
      {"\x1b[2J\x1b]0;title\a", "\\x1b[2J\\x1b]0;title\\x07"},
      {"a\r\tb\\\"", "a\\r\\tb\\\\\\\""},
      {"café \xff\xc3", "café \\xff\\xc3"},
      {"\xc2\x9b", "\\xc2\\x9b"},  // a C1 control, as terminals may read it
  };
  for (const Case &c : cases) EXPECT_EQ(format::excerpt(c.raw), c.shown) << c.raw;
  EXPECT_EQ(format::excerpt("ééé", 3), "é...");

  Fixture f = fixture(2);
  f.runs[0].measurement.outcome = Outcome::wrong_output;
  f.runs[0].measurement.out = "\x1b[2J\x1b[H42\r\n";
  Results results = results_of(f);
  results.analysis = analyse(results.selection, results.runs, test::suite_modes(), Metric::time);
  struct Shown {
    std::string report, output;
  };
  const Shown shown[] = {
      {terminal_report(results, false), "stdout \"\\x1b[2J\\x1b[H42\\r\\n\""},
      {markdown_report(results), "stdout \"\\\\x1b\\[2J\\\\x1b\\[H42\\\\r\\\\n\""},
      {results_html(results), "stdout &quot;\\x1b[2J\\x1b[H42\\r\\n&quot;"},
  };
  for (const Shown &s : shown) {
    EXPECT_EQ(s.report.find_first_of("\x1b\r"), std::string::npos) << s.report;
    EXPECT_NE(s.report.find(s.output), std::string::npos) << s.report;
  }
}

// A value outside its enum is the runner's own fault: it has no words, rather than another
// value's.
TEST(Reports, AValueOutsideItsEnumHasNoWords) {
  // The numbers 99 and -1 and the counting enumerator name no real value, so the functions throw
  // instead of returning a placeholder. Reading a name back is different: an unknown one is
  // ordinary input and gives nullopt, and case matters, so Time is not time.
  EXPECT_THROW(outcome_name(static_cast<Outcome>(99)), std::logic_error);
  EXPECT_THROW(metric_name(Metric::enumerator_count), std::logic_error);
  EXPECT_THROW(stats::verdict_name(static_cast<stats::Verdict>(-1)), std::logic_error);
  EXPECT_EQ(metric_named("instructions"), Metric::instructions);
  EXPECT_EQ(metric_named("Time"), std::nullopt);
}

// python3 and xmllint stand in for the tools that read the files.
int check_with(const std::vector<std::string> &argv) {
  // Whatever the tool writes to its standard error fails the test and is shown with it, even when
  // the tool exits with 0. The result is reduced to 0 or 1 so that callers need not know the
  // tool's own codes.
  test::ChildResult check = test::run_child({.argv = argv});
  EXPECT_EQ(check.err, "");
  return check.exit_status == 0 ? 0 : 1;
}

TEST(Reports, JsonFilesParseWithTheExpectedFields) {
  Fixture f = fixture();
  f.runs[0].measurement.out = "\"quoted\"\n\x01\x7f café \xff\xe9t\xc3";
  f.runs[1].probe_s = 0.002;
  f.runs[1].cpu = 1;
  Results results = results_of(f);
  results.analysis.state = StateSummary{true, 0.0021, 4, 0.002268, 0.45};
  results.analysis.state.off_cpu_runs = 3;
  // The one probed run leaves too few fast rounds in the analysis; the state is set here.
  results.analysis.ratios[0].state_limited = false;
  results.analysis.ratios[0].fast_rounds = 7;
  results.analysis.ratios[0].slow = stats::Interval{1.43, 1.38, 1.49, 0.95};
  results.analysis.ratios[1].state_limited = true;
  results.environment.machine = identity_from(
      "vendor_id\t: AuthenticAMD\ncpu family\t: 23\nmodel\t\t: 1\nstepping\t: 2\n"
      "model name\t: AMD \"EPYC\"\nflags\t\t: fpu hypervisor\n",
      {32 << 10, 512 << 10, 0}, "znver1+avx2");
  results.comparison = Comparison{
      "baseline", compare_runs(f.runs, fixture(12, 1.2 * 1.15).runs, Judge(Metric::time)), {}};
  // A second build's side, one of whose paired ratios has too few pairs for a result.
  Against against;
  against.current_folder = "build/bin", against.folder = "other/bin", against.commit = "abc1234";
  against.paired = results.analysis.ratios;
  against.paired[0].interval = {1.004, 0.997, 1.011, 0.95};
  against.paired[0].every_round = true;
  against.paired[1].interval = {1.1, NAN, NAN, 0};
  results.against = against;
  std::string folder = temporary_folder();
  write_whole_file(folder + "/results.json", json_report(results));
  write_whole_file(folder + "/hyperfine.json", hyperfine_report(results));
  EXPECT_EQ(check_with({"python3", "-c", R"(
import json, sys
r = json.load(open(sys.argv[1] + '/results.json', encoding='utf-8'))
assert r['schema_version'] == 12 and r['metric'] == 'time'
m = r['environment']['machine']
assert m == {'identity': 'AMD "EPYC" · AuthenticAMD 23/1/2 · znver1+avx2 · L1d 32 KiB, L2 512 KiB '
                         '· 0 CPUs · virtualised',
             'vendor': 'AuthenticAMD', 'family': 23, 'model': 1, 'stepping': 2,
             'model_name': 'AMD "EPYC"', 'arch': 'znver1+avx2', 'l1d_bytes': 32768,
             'l2_bytes': 524288, 'l3_bytes': None, 'cpus': 0, 'virtualised': True}, m
assert r['machine_state'] == {'probed': True, 'level_s': 0.0021, 'learned_runs': 4,
                              'threshold_s': 0.002268, 'fast_share': 0.45, 'off_cpu_runs': 3}, r['machine_state']
first, second = r['ratios'][0], r['ratios'][1]
assert (first['fast_rounds'], first['rounds'], first['state_limited']) == (7, 12, False) and not first['every_round'], first
assert first['slow_state'] == {'estimate': 1.43, 'low': 1.38, 'high': 1.49}, first
assert 'estimate' in first and not {'n', 'median'} & set(first), first
assert second['state_limited'] and second['slow_state'] is None, second
assert len(r['runs']) == 39 and r['runs'][0]['stdout'] == '"quoted"\n\x01\x7f café \ufffd\ufffdt\ufffd', r['runs'][0]
assert r['runs'][0]['repeated'] == 'none' and r['runs'][0]['probe_s'] is None, r['runs'][0]
assert r['runs'][1]['probe_s'] == 0.002 and r['runs'][1]['cpu'] == 1, r['runs'][1]
assert r['runs'][0]['cpu'] is None, r['runs'][0]
assert [p['n'] for p in r['programs']] == [12, 12, 12]
assert r['environment']['seed'] == 99
change = r['comparison']['changes'][0]
assert change['verdict'] == 'slower' and change['baseline_high'] < change['current_low'], change
assert abs(change['shift'] - 1.15) < 0.005 and change['fast_state'] is False, change
assert not {'u', 'p', 'shift_ratio', 'median_change'} & set(change), change
a = r['against']
assert (a['folder'], a['commit'], a['current_folder'], a['current_commit']) == ('other/bin', 'abc1234', 'build/bin', None), a
first, second = a['programs'][0], a['programs'][1]
assert (first['ratio'], first['low'], first['high'], first['pairs_used'], first['pairs']) == (1.004, 0.997, 1.011, 12, 12), first
assert first['no_result'] is None and second['no_result'] == 'state_limited' and second['low'] is None, second
h = json.load(open(sys.argv[1] + '/hyperfine.json', encoding='utf-8'))
keys = {'command', 'mean', 'stddev', 'median', 'user', 'system', 'min', 'max', 'times',
        'memory_usage_byte', 'exit_codes'}
for entry in h['results']:
    assert keys <= set(entry), entry
    assert len(entry['times']) == 12 and entry['min'] <= entry['median'] <= entry['max']
assert h['results'][2]['command'] == 'fibonacci-reference'
)",
                        folder}),
            0);
}

TEST(Reports, SvgIsWellFormed) {
  std::string folder = temporary_folder();
  for (int rounds : {12, 0}) {
    write_whole_file(folder + "/ratios.svg", svg_chart(results_of(fixture(rounds))));
    EXPECT_EQ(check_with({"xmllint", "--noout", folder + "/ratios.svg"}), 0) << rounds;
  }
  // Names no manifest accepts, as a report may still be handed them.
  for (std::string name : {"café<&>\"", "bell\a\x1b[2J", "bad \xff\xc3 bytes", "\xef\xbf\xbe"}) {
    SCOPED_TRACE(name);
    Fixture f = fixture();
    f.selection[0].program.name = name;
    for (RunRecord &record : f.runs) {
      if (record.program == "fibonacci-collected") record.program = name;
    }
    write_whole_file(folder + "/ratios.svg", svg_chart(results_of(f)));
    EXPECT_EQ(check_with({"xmllint", "--noout", folder + "/ratios.svg"}), 0);
  }
}

// Labels under evenly spread points, each character 6 px wide at font size 10: the first is
// always drawn, then each clear of those drawn, and the last, before which any label it would
// crowd gives way; no two drawn ever come closer than the gap, and none passes the row's ends.
TEST(Charts, LabelsAreThinnedToWhatFits) {
  struct Case {
    const char *name;
    svg::LabelRow row;  // from, to, left, right, font size, gap
    std::vector<std::string> labels;
    std::vector<size_t> drawn;
  };
  const svg::LabelRow hundred{0, 100, 0, 100, 10, 4};
  // Five labels of 18 px under points 25 px apart: the first covers 0 to 18, so the second, from
  // 16, is dropped. The third covers 41 to 59 and the fourth 66 to 84, both clear, but the last
  // covers 82 to 100 and pushes the fourth out, leaving 0, 2 and 4. In the inward case two labels
  // of 42 px cover 10 to 52 and 48 to 90, and the first one wins.
  const Case cases[] = {
      {"no labels", hundred, {}, {}},
      {"one label", hundred, {"aaa"}, {0}},
      {"all fit", {0, 300, 0, 300, 10, 4}, {"aa", "bb", "cc"}, {0, 1, 2}},
      {"every other fits", hundred, {"aaa", "bbb", "ccc", "ddd", "eee"}, {0, 2, 4}},
      {"the last displaces the one before it", {0, 80, 0, 80, 10, 4},
       {"aaa", "bbb", "ccc", "ddd"}, {0, 3}},
      // Centred under their points they would stand apart; kept inside the row they crowd.
      {"moved inward, first and last crowd each other", {0, 100, 10, 90, 10, 4},
       {"aaaaaaa", "bbbbbbb"}, {0}},
      {"a long label among short ones", {0, 200, 0, 200, 10, 4},
       {"a", "bbbbbbbbbbbbbbbb", "c", "d", "e"}, {0, 2, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svg::thinned_labels(c.row, c.labels), c.drawn);
  }
  // A long history's dates under a chart's plot.
  const svg::LabelRow chart{64, 585, 0, 600, 10, 10};
  // Each date has 16 characters, so 96 px at this font size, and needs 10 px of gap. The 600 px
  // row has room for 5 of them, 520 px, but not for 6, which would need 626.
  std::vector<std::string> dates(1000, "2026-12-14 01:27");
  std::vector<size_t> drawn = svg::thinned_labels(chart, dates);
  ASSERT_GE(drawn.size(), 3u);
  EXPECT_EQ(drawn.front(), 0u);
  EXPECT_EQ(drawn.back(), 999u);
  const double width = svg::text_width(dates[0], 10);
  for (size_t i = 0; i < drawn.size(); i++) {
    // label_x gives the middle of the label after it has been moved inside the row, so half the
    // width to each side must stay between 0 and 600.
    double x = svg::label_x(chart, drawn[i], dates.size(), dates[drawn[i]]);
    EXPECT_GE(x - width / 2, 0);
    EXPECT_LE(x + width / 2, 600);
    if (i == 0) continue;
    double before = svg::label_x(chart, drawn[i - 1], dates.size(), dates[drawn[i - 1]]);
    // Two middles must be at least a full width and the gap apart, 106 px here, for the labels to
    // keep 10 px between their edges.
    EXPECT_GE(x - before, width + 10) << drawn[i];
  }
}

// Two programs on both sides: fib-b moved, fib-a did not; fib-c was not built on the other side.
Results against_results() {
  Results results;
  for (const char *name : {"fib-a", "fib-b", "fib-c"}) {
    results.analysis.programs.push_back(summary(name, Side::current, ProgramState::ok));
  }
  Against against;
  against.current_folder = "/work/build/bin";
  against.current_commit = "abc1234";
  against.folder = "/elsewhere/bin";
  against.analysis.programs = {summary("fib-a", Side::against, ProgramState::ok),
                               summary("fib-b", Side::against, ProgramState::ok),
                               summary("fib-c", Side::against, ProgramState::not_built)};
  against.paired = {paired_ratio("fib-a", {1.002, 0.998, 1.006, 0.95}, 20),
                    paired_ratio("fib-b", {0.9, 0.89, 0.91, 0.95}, 20)};
  results.against = against;
  return results;
}

TEST(AgainstReport, NamesBothSidesAndPutsTheProgramsThatMovedFirst) {
  const std::string report = terminal_report(against_results(), false);
  for (const char *shown : {"current: /work/build/bin (commit abc1234)",
                            "against: /elsewhere/bin (not in a git work tree)"}) {
    EXPECT_NE(report.find(shown), std::string::npos) << shown << "\n" << report;
  }
  size_t moved = report.find("fib-b "), same = report.find("fib-a "),
         missing = report.find("fib-c ");
  ASSERT_NE(moved, std::string::npos) << report;
  EXPECT_LT(moved, same);
  EXPECT_LT(same, missing);
  EXPECT_NE(report.find("0.900× [0.890, 0.910]"), std::string::npos) << report;
  EXPECT_NE(report.find("not built (against)"), std::string::npos) << report;
  // Pages draw the paired ratios beside their table.
  EXPECT_NE(results_html(against_results()).find("Paired time ratio, current / against"),
            std::string::npos);
}

// A counted run against a second build: fib-b's bounds checks grew, fib-a's count is the same on
// both sides and fib-c was not built on the other side.
Results counted_against_results() {
  Results results = against_results();
  results.settings.metric = results.analysis.metric = Metric::instructions;
  Against &against = *results.against;
  against.paired.clear();
  against.counted = counted_changes(
      {counted_run("fib-a", Side::against, 5000), counted_run("fib-b", Side::against, 5000)},
      {counted_run("fib-a", Side::current, 5000), counted_run("fib-b", Side::current, 205000)},
      Judge(Metric::instructions));
  return results;
}

TEST(AgainstReport, CountsGiveTheExactDifferenceAndWhereItLies) {
  const Results results = counted_against_results();
  std::vector<std::vector<std::string>> cells;
  for (const report::Row &row : report::counted_pair_rows(results.analysis, *results.against)) {
    cells.emplace_back();
    for (const report::Cell &cell : row) cells.back().push_back(cell.text);
  }
  EXPECT_EQ(cells, (std::vector<std::vector<std::string>>{
                       {"program", "against", "current", "current - against", "current / against",
                        "verdict"},
                       {"fib-b", "1,005,000", "1,205,000", "+200,000", "1.19900×", "slower"},
                       {"fib-a", "1,005,000", "1,005,000", "0", "1.00000×", "same"},
                       {"fib-c", "-", "-", "not built (against)", "-", "inconclusive"}}));
  const std::string report = terminal_report(results, false);
  for (const char *shown : {"Current build against the other (instruction counts, exact)",
                            "current: /work/build/bin (commit abc1234)",
                            "fib-b: +200,000 instructions, 100% in bounds checks (+200,000)"}) {
    EXPECT_NE(report.find(shown), std::string::npos) << shown << "\n" << report;
  }
  EXPECT_EQ(report.find("fib-a: "), std::string::npos) << report;  // nothing to place
  const std::string json = json_report(results);
  for (const char *shown : {"\"against_instructions\": 1005000, \"current_instructions\": 1205000",
                            "\"difference_mostly_in\": [\"bounds checks\"]",
                            "\"program\": \"fib-a\", \"ratio\": 1, \"low\": 1, \"high\": 1"}) {
    EXPECT_NE(json.find(shown), std::string::npos) << shown << "\n" << json;
  }
}

}  // namespace
}  // namespace zel
