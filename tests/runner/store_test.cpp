// The files the runner writes and reads back: runs.csv, machine-state.tsv and a history entry's
// entry.tsv.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "entry_file.h"
#include "input_error.h"
#include "machine_state_file.h"
#include "output_folder.h"
#include "results.h"
#include "runs_file.h"
#include "support/counted_runs.h"
#include "support/run_fixture.h"
#include "support/scratch_folder.h"
#include "support/temp_folder.h"
#include "text.h"

namespace zel {
namespace {

using test::Counted;
using test::counted;
using test::fixture;
using test::Fixture;
using test::scratch_folder;
using test::temporary_folder;

// Writes the fixture's runs with runs_csv, reads them back with read_runs_file and compares them
// field by field with EXPECT_EQ, doubles included. The second half feeds the reader literal rows
// under shorter headers, which the current writer does not produce, so that part holds without
// runs_csv.
TEST(RunsFile, RunsCsvReadsBackExactly) {
  // The edits below index runs up to 8 and selection up to 1, so the fixture has to hold at least
  // nine runs and two programs.
  Fixture f = fixture(3);
  f.runs[2].measurement.outcome = Outcome::signal;
  f.runs[2].measurement.code = 11;
  f.runs[3].measurement.outcome = Outcome::left_processes;
  f.runs[4].repeated = RepeatReason::runner_stopped;
  f.runs[5].measurement.wall_s = 12.345678901;  // nanoseconds past ten seconds
  // A third has no finite decimal form, so this reads back equal only if the writer prints enough
  // digits to identify the double.
  f.runs[5].measurement.system_s = 1.0 / 3;
  f.runs[6].probe_s = 0.0019873456789;  // the others, like counted runs, have no probe time
  f.runs[7].probe_s = 1.0 / 7;
  f.runs[7].measurement.peak_kib.reset();  // as a counted run, run under valgrind
  f.runs[6].cpu = 1;  // the others, like unpinned runs, have no CPU
  // CPU 0 is a real CPU and has to stay distinct from no CPU at all, which is an empty field in
  // the file.
  f.runs[8].cpu = 0;
  f.runs[8].side = Side::against;  // a second build's run, beside the current side's
  // Text a spreadsheet would split or join: quoted, it reads back whole.
  const std::string odd_name = "fib,\"quoted\"\nnext line";
  // The records are found by the program's old name, so this loop has to run before the
  // selection's name changes. In the other order no record would match, and the runs would name a
  // program the selection no longer has.
  for (RunRecord &record : f.runs) {
    if (record.program == f.selection[0].program.name) record.program = odd_name;
  }
  f.selection[0].program.name = odd_name;
  // Workload and mode are not compared after reading. They matter because a comma or a lone quote
  // written unquoted would shift the columns after it, and the round, outcome and times would then
  // fail to match.
  f.selection[0].program.workload = "a,b";
  f.selection[1].program.mode = "\"";
  std::string path = temporary_folder() + "/runs.csv";
  // The machine's identity holds commas; every row carries it.
  const RunsOrigin origin{"host-1", "Example CPU · znver3+avx2 · L1d 32 KiB, L2 512 KiB"};
  write_whole_file(path, runs_csv(f.selection, f.runs, origin));
  RunsFile file = read_runs_file(path);
  EXPECT_EQ(file.origin.host, origin.host);
  EXPECT_EQ(file.origin.machine, origin.machine);
  std::vector<RunRecord> back = file.runs;
  // Asserted rather than expected, because the loop indexes both vectors by the same i and would
  // run past the end of the shorter one.
  ASSERT_EQ(back.size(), f.runs.size());
  for (size_t i = 0; i < back.size(); i++) {
    const Measurement &want = f.runs[i].measurement, &got = back[i].measurement;
    EXPECT_EQ(back[i].program, f.runs[i].program);
    EXPECT_EQ(back[i].round, f.runs[i].round);
    EXPECT_EQ(back[i].repeated, f.runs[i].repeated);
    EXPECT_EQ(got.outcome, want.outcome);
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.wall_s, want.wall_s);
    EXPECT_EQ(got.user_s, want.user_s);
    EXPECT_EQ(got.system_s, want.system_s);
    EXPECT_EQ(got.peak_kib, want.peak_kib);
    // These are optionals: an absent probe time equals only an absent one, so an empty field read
    // as 0 would fail here. The same holds for the peak memory and the CPU.
    EXPECT_EQ(back[i].probe_s, f.runs[i].probe_s);
    EXPECT_EQ(back[i].cpu, f.runs[i].cpu);
    EXPECT_EQ(back[i].side, f.runs[i].side);
  }
  // Files of fewer columns, ending at the peak memory, at the processor's counters, at the parts
  // or at the CPU, read back with what they hold; they have no origin.
  const std::string to_peak =
      "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib";
  // Each header extends the one before it, giving 11, 15, 17 and 18 columns. The rows below must
  // have as many fields as their header; in the longer three, the 7 falls in the cycles column.
  const std::string to_counters = to_peak + ",repeated,instructions,cycles,retired_instructions";
  const std::string to_parts = to_counters + ",probe_s,parts";
  const std::string to_cpu = to_parts + ",cpu";
  for (const std::string &shorter : {to_peak + "\na,w,m,1,0,ok,0,1.5,1,0,100\n",
                                     to_counters + "\na,w,m,1,0,ok,0,1.5,1,0,100,none,,7,\n",
                                     to_parts + "\na,w,m,1,0,ok,0,1.5,1,0,100,none,,7,,,\n",
                                     to_cpu + "\na,w,m,1,0,ok,0,1.5,1,0,100,none,,7,,,,\n"}) {
    SCOPED_TRACE(shorter);
    write_whole_file(path, shorter);
    file = read_runs_file(path);
    // The first file read had an origin, so this also shows that nothing of it stays behind when
    // the next file has no host and machine columns.
    EXPECT_EQ(file.origin.host, "");
    EXPECT_EQ(file.origin.machine, "");
    back = file.runs;
    ASSERT_EQ(back.size(), 1u);
    // The shortest file has no repeated column at all and the others say none; both have to give
    // the same value.
    EXPECT_EQ(back[0].repeated, RepeatReason::none);
    EXPECT_EQ(back[0].measurement.wall_s, 1.5);
    EXPECT_EQ(back[0].measurement.peak_kib, 100);
    EXPECT_EQ(back[0].probe_s, std::nullopt);
    EXPECT_EQ(back[0].cpu, std::nullopt);
    EXPECT_EQ(back[0].side, Side::current);
  }
  // A file without the side column: every run is the current side's.
  write_whole_file(path, to_cpu + ",host,machine\na,w,m,1,0,ok,0,1.5,1,0,100,none,,7,,,,,h,m\n");
  // This file has 20 columns, with host and machine but no side, so the reader has to find out
  // which columns exist from the header and not assume that host and machine come with a side.
  ASSERT_EQ(read_runs_csv(path).size(), 1u);
  EXPECT_EQ(read_runs_csv(path)[0].side, Side::current);
}

// The words are a file format: earlier baselines and history entries must still read.
TEST(RunsFile, TwoBuildsRunsAreKeptInTheOrderTheyRan) {
  // Each round runs a program's two sides back to back, here in an order that differs from round
  // to round, and one of the against side's runs was disturbed and repeated.
  Fixture f = fixture(2);
  Results results;
  results.selection = f.selection;
  // The loop below pushes through results.against, so the optional has to hold a value first.
  results.against.emplace();
  struct Made {
    int round, position;
    Side side;
    RepeatReason repeated;
  };
  // In round 1 the disturbed run and its repetition share round, position and side, so sorting by
  // those fields alone cannot tell them apart. Their order has to come from the order in which
  // they were added.
  const Made made[] = {
      {0, 0, Side::current, RepeatReason::none},   {0, 1, Side::against, RepeatReason::none},
      {1, 0, Side::against, RepeatReason::runner_stopped},
      {1, 0, Side::against, RepeatReason::none},   {1, 1, Side::current, RepeatReason::none},
      {2, 0, Side::current, RepeatReason::none},   {2, 1, Side::against, RepeatReason::none},
  };
  for (const Made &m : made) {
    // The loop deals the rows out to two lists, three runs to the current side and four to the
    // against side, and so discards the order between the sides. Round and position are what is
    // left to restore it.
    RunRecord record = test::run(f.selection[0].program.name, m.round, 0.1 + m.position);
    record.position = m.position;
    record.side = m.side;
    record.repeated = m.repeated;
    (m.side == Side::current ? results.runs : results.against->runs).push_back(record);
  }
  std::string path = temporary_folder() + "/runs.csv";
  // The writer has to merge the two lists. Written one after the other, the second row would be
  // the current side's run of round 1 instead of the against side's run of round 0.
  write_whole_file(path, results_runs_csv(results));
  std::vector<RunRecord> back = read_runs_csv(path);
  ASSERT_EQ(back.size(), std::size(made));
  for (size_t i = 0; i < back.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].round, made[i].round);
    EXPECT_EQ(back[i].position, made[i].position);
    EXPECT_EQ(back[i].side, made[i].side);
    EXPECT_EQ(back[i].repeated, made[i].repeated);
  }
}

// The words are typed into the file by hand instead of being written by runs_csv. A word renamed
// in both writer and reader would survive a round trip, but it fails here.
TEST(RunsFile, EveryOutcomeKeepsItsWordInRunsCsvAndItsNameInReports) {
  struct Case {
    Outcome outcome;
    const char *word, *name;
  };
  const Case cases[] = {
      {Outcome::ok, "ok", "ok"},
      {Outcome::wrong_output, "wrong_output", "wrong output"},
      {Outcome::stderr_output, "stderr_output", "stderr not empty"},
      {Outcome::exit_status, "exit_status", "exit"},
      {Outcome::signal, "signal", "killed by signal"},
      {Outcome::timeout, "timeout", "timeout"},
      {Outcome::spawn_failed, "spawn_failed", "cannot start"},
      {Outcome::left_processes, "left_processes", "left processes running"},
      {Outcome::other_processes, "other_processes", "started other processes"},
  };
  const std::string header =
      "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib\n";
  std::string path = temporary_folder() + "/words.csv";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    // The wall time is 1 because the reader refuses a time of 0 even for a run that failed in some
    // other way; zero user and system times are accepted.
    write_whole_file(path, header + "a,w,m,1,0," + c.word + ",0,1,0,0,0\n");
    EXPECT_EQ(read_runs_csv(path)[0].measurement.outcome, c.outcome);
    // Wrapping one side in std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(std::string(outcome_name(c.outcome)), c.name);
  }
}

TEST(RunsFile, CsvReaderRejectsWhatItDidNotWrite) {
  const std::string header =
      "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib\n";
  struct Case {
    const char *name;
    std::string contents;
    std::string problem;
  };
  // Several wall times cover values a simple check lets through: -0 is not less than 0, and nan
  // compares false with everything. A failed run's time is held to the same rule, as the
  // exit_status row shows.
  const Case cases[] = {
      {"empty", "", "unexpected header"},
      {"json", "{\"results\": []}\n", "unexpected header"},
      {"header only", header, "holds no runs"},
      {"short row", header + "a,b,c\n", ":2: expected 11"},
      {"bad time", header + "a,w,m,1,0,ok,0,fast,0,0,0\n", ":2: bad wall time 'fast'"},
      {"bad outcome", header + "a,w,m,1,0,fine,0,1,0,0,0\n", ":2: unknown outcome 'fine'"},
      {"endless time", header + "a,w,m,1,0,ok,0,inf,0,0,0\n", ":2: impossible wall time 'inf'"},
      {"no time", header + "a,w,m,1,0,ok,0,0,0,0,0\n", ":2: impossible wall time '0'"},
      {"negative zero", header + "a,w,m,1,0,ok,0,-0,0,0,0\n", ":2: impossible wall time '-0'"},
      {"not a number", header + "a,w,m,1,0,ok,0,nan,0,0,0\n", ":2: impossible wall time 'nan'"},
      {"negative", header + "a,w,m,1,0,ok,0,-1.5,0,0,0\n", ":2: impossible wall time '-1.5'"},
      {"failed, negative", header + "a,w,m,1,0,exit_status,3,-1,0,0,0\n",
       ":2: impossible wall time '-1'"},
      {"endless user time", header + "a,w,m,1,0,ok,0,1,infinity,0,0\n",
       ":2: impossible user time 'infinity'"},
      {"negative system time", header + "a,w,m,1,0,ok,0,1,0,-0.1,0\n",
       ":2: impossible system time '-0.1'"},
      {"negative memory", header + "a,w,m,1,0,ok,0,1,0,0,-4\n", ":2: impossible peak memory '-4'"},
      {"third line", header + "a,w,m,1,0,ok,0,1,0,0,0\na,w,m,2,0,ok,0,0,0,0,0\n",
       ":3: impossible wall time '0'"},
      {"bad repeat reason",
       "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib,"
       "repeated,instructions,cycles,retired_instructions\na,w,m,1,0,ok,0,1,0,0,0,bored,,,\n",
       ":2: unknown repeat reason 'bored'"},
      {"bad probe time",
       "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib,"
       "repeated,instructions,cycles,retired_instructions,probe_s\na,w,m,1,0,ok,0,1,0,0,0,none,,,,"
       "soon\n",
       ":2: bad probe time 'soon'"},
      {"no probe time",
       "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib,"
       "repeated,instructions,cycles,retired_instructions,probe_s\na,w,m,1,0,ok,0,1,0,0,0,none,,,,"
       "0\n",
       ":2: impossible probe time '0'"},
      {"bad CPU",
       "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib,"
       "repeated,instructions,cycles,retired_instructions,probe_s,parts,cpu\n"
       "a,w,m,1,0,ok,0,1,0,0,0,none,,,,0.002,,first\n",
       ":2: bad CPU 'first'"},
      {"negative CPU",
       "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib,"
       "repeated,instructions,cycles,retired_instructions,probe_s,parts,cpu\n"
       "a,w,m,1,0,ok,0,1,0,0,0,none,,,,0.002,,-1\n",
       ":2: impossible CPU '-1'"},
      // A field is quoted escaped and cut short: no field breaks or lengthens the line.
      {"a field with a terminal escape", header + "a,w,m,1\x1b[2J\t,0,ok,0,1,0,0,0\n",
       ":2: bad round '1\\x1b[2J\\t'"},
      {"a field of a megabyte", header + "a,w,m," + std::string(1 << 20, '9') + ",0,ok,0,1,0,0,0\n",
       ":2: bad round '" + std::string(60, '9') + "...'"},
      {"runs of two machines",
       "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib,"
       "repeated,instructions,cycles,retired_instructions,probe_s,parts,cpu,host,machine\n"
       "a,w,m,1,0,ok,0,1,0,0,0,none,,,,0.002,,0,vm,one\n"
       "a,w,m,2,0,ok,0,1,0,0,0,none,,,,0.002,,0,vm,other\n",
       ":3: a run of another host or machine than the first run's"},
  };
  std::string folder = temporary_folder();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder + "/bad.csv";
    write_whole_file(path, c.contents);
    try {
      read_runs_csv(path);
      // Reached only when the reader accepted the file. ADD_FAILURE records that without throwing,
      // so the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &error) {
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      // Bounds the message whatever the file holds. The megabyte field is cut to 60 characters, so
      // its problem text takes 79 characters, well within the 160 allowed beside the path.
      EXPECT_LT(std::string(error.what()).size(), path.size() + 160);
    }
  }
  // A file that does not exist gives the same exception type as a malformed one, so one handler
  // covers both.
  EXPECT_THROW(read_runs_csv(folder + "/missing.csv"), std::runtime_error);
}

// A FIFO would block the read, a device or a huge file never end it: only a bounded regular
// file is read, and a history entry's link is not followed.
TEST(RunsFile, CsvReaderReadsOnlyABoundedRegularFile) {
  std::string folder = temporary_folder();
  const std::string good = folder + "/good.csv";
  write_whole_file(good,
                   "program,workload,mode,round,position,outcome,code,wall_s,user_s,"
                   "system_s,peak_kib\na,w,m,1,0,ok,0,1,0,0,0\n");
  // Nothing ever opens this FIFO for writing, so a reader that opened it in the ordinary blocking
  // way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((folder + "/fifo.csv").c_str(), 0644), 0);
  std::filesystem::create_symlink(good, folder + "/link.csv");
  std::filesystem::create_symlink("/dev/zero", folder + "/zero.csv");
  // The link names itself, so resolving it cannot end and the system gives up with ELOOP. The text
  // expected below is the C library's wording for that error.
  std::filesystem::create_symlink(folder + "/loop.csv", folder + "/loop.csv");
  // resize_file works on an existing file only, so an empty one is created first. One byte over
  // the limit is the smallest size that has to be refused.
  std::ofstream(folder + "/huge.csv").close();
  std::filesystem::resize_file(folder + "/huge.csv", runs_file_limit + 1);  // sparse, no disk
  struct Case {
    const char *name;
    Links links;
    const char *problem;  // nullptr: read
  };
  // link.csv appears twice with the same target: followed it reads, refused it fails, so only the
  // Links argument decides. zero.csv is a link too, but following it leads to a device, and it is
  // the target's type that is refused.
  const Case cases[] = {
      {"fifo.csv", Links::follow, "not a regular file"},
      {"zero.csv", Links::follow, "not a regular file"},
      {"huge.csv", Links::follow, "larger than 256 MiB"},
      {"loop.csv", Links::follow, "Too many levels of symbolic links"},
      {"link.csv", Links::follow, nullptr},
      {"link.csv", Links::refuse, "a symbolic link"},
      {"good.csv", Links::refuse, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder + "/" + c.name;
    try {
      EXPECT_EQ(read_runs_csv(path, c.links).size(), 1u);
      EXPECT_EQ(c.problem, nullptr) << "accepted";
    } catch (const std::runtime_error &error) {
      // Must stop here when a readable case throws: the next line would otherwise append a null
      // pointer to a string.
      ASSERT_NE(c.problem, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()), "cannot read " + path + ": " + c.problem);
    }
  }
}

// entry.tsv keeps the fast level the run judged its rounds by with the earlier runs it was learned
// from (0: the run's own), as the run's state says; a file without that count reads as the run's
// own level, and a count that is not one is named with its line.
TEST(EntryFile, LevelReadsBackWithTheEarlierRunsItWasLearnedFrom) {
  test::TempFolder folder;
  const std::string path = (folder.path / entry_file).string();
  struct Case {
    std::string name;
    std::string lines;  // after the date, host and program
    double level_s;     // NaN: none
    int runs;
    std::string problem;  // empty: the file reads
  };
  const Case cases[] = {
      {"learned over earlier runs", "fast_level_s\t0.0025\nlearned_runs\t4\n", 0.0025, 4, ""},
      {"the run's own", "fast_level_s\t0.0025\nlearned_runs\t0\n", 0.0025, 0, ""},
      {"written before the count", "fast_level_s\t0.0025\n", 0.0025, 0, ""},
      {"no state probes", "", NAN, 0, ""},
      {"a negative count", "fast_level_s\t0.0025\nlearned_runs\t-1\n", NAN, 0,
       "entry.tsv:5: '-1' is not a number of earlier runs"},
      {"a count that is not whole", "fast_level_s\t0.0025\nlearned_runs\t1.5\n", NAN, 0,
       "entry.tsv:5: '1.5' is not a number of earlier runs"},
      {"a count without a level", "learned_runs\t3\n", NAN, 0,
       "entry.tsv has learned_runs but no fast_level_s"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_whole_file(path,
                     "date\t2026-12-14T01:00:00Z\nhost\th\nprogram\tp\tw\treference\n" + c.lines);
    try {
      LearnedLevel level = read_entry_file(path).level;
      EXPECT_EQ(c.problem, "") << "accepted";
      // NaN is unequal to itself, so the two levels are first compared by whether they exist, and
      // by value only when one is expected.
      EXPECT_EQ(std::isnan(level.level_s), std::isnan(c.level_s)) << level.level_s;
      if (!std::isnan(c.level_s)) {
        EXPECT_EQ(level.level_s, c.level_s);
      }
      EXPECT_EQ(level.runs, c.runs);
    } catch (const std::runtime_error &error) {
      // The whole message is compared, and it starts with the bare file name although the path has
      // a folder. A readable case that throws fails here too, because its expected problem is
      // empty.
      EXPECT_EQ(std::string(error.what()), c.problem);
    }
  }
  // What a run writes reads back as its state says.
  for (int learned_runs : {0, 7}) {
    SCOPED_TRACE(learned_runs);
    Results results;
    results.selection = fixture().selection;
    results.environment.date = "2026-12-14T01:00:00Z";
    // Both counts are written with a level of 1/300, which has no finite decimal form, so
    // entry_text has to print enough digits for the exact comparison below.
    results.analysis.state =
        StateSummary{.probed = true, .level_s = 1.0 / 300, .learned_runs = learned_runs};
    write_whole_file(path, entry_text(results, "h"));
    LearnedLevel level = read_entry_file(path).level;
    EXPECT_EQ(level.level_s, 1.0 / 300);
    EXPECT_EQ(level.runs, learned_runs);
  }
}

// A state file's text: the header, then one row per (machine, level).
std::string state_text(const std::vector<std::pair<std::string, double>> &rows) {
  std::string text = "date\tmachine\tfast_level_s\n";
  for (const auto &[machine, level] : rows) {
    // std::to_string prints six decimals, so the levels used with this helper must need no more:
    // 0.0022 becomes 0.002200. All rows share one date, so only their order in the file says which
    // are the latest.
    text += "2026-12-14T01:00:00Z\t" + machine + "\t" + std::to_string(level) + "\n";
  }
  return text;
}

TEST(StateFile, LevelIsLearnedFromThisMachinesLastTenRows) {
  test::TempFolder folder;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, double>> rows;
    double level_s;  // NaN: a new machine
    int runs;
  };
  std::vector<std::pair<std::string, double>> twelve;
  // Rows 0 and 1 hold 0.001 and rows 2 to 11 hold 0.0022 to 0.0031. The last ten are rows 2 to 11,
  // whose lowest is 0.0022; counting the two oldest would give 0.001.
  for (int i = 0; i < 12; i++) twelve.push_back({"a", i < 2 ? 0.001 : 0.002 + 0.0001 * i});
  const Case cases[] = {
      {"no file", {}, NAN, 0},
      {"other machines only", {{"b", 0.002}, {"c", 0.003}}, NAN, 0},
      {"the lowest of its rows", {{"a", 0.0021}, {"a", 0.0019}, {"a", 0.0024}}, 0.0019, 3},
      {"a lower level of another machine", {{"b", 0.001}, {"a", 0.002}, {"b", 0.0005}}, 0.002, 1},
      {"rows older than the last 10 left out", twelve, 0.0022, 10},
  };
  const std::string path = (folder.path / machine_state_file).string();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    // The first case leaves the path empty: a state file that does not exist yet has to read as no
    // rows, not as an error, so that a first run can start.
    if (c.name != "no file") write_whole_file(path, state_text(c.rows));
    LearnedLevel learned = learned_level(read_machine_state(path), "a");
    if (std::isnan(c.level_s)) {
      EXPECT_TRUE(std::isnan(learned.level_s)) << learned.level_s;
    } else {
      EXPECT_DOUBLE_EQ(learned.level_s, c.level_s);
    }
    EXPECT_EQ(learned.runs, c.runs);
  }
}

// A damaged file stops the run before it starts (InputError: exit 2), naming file and line; a
// link or a FIFO at the file's name is never read through.
TEST(StateFile, DamagedFileOrLinkIsRefusedInOneLine) {
  test::TempFolder folder;
  const std::string good = (folder.path / "good.tsv").string();
  // The link's target is a valid state file, so the link case can be refused only for being a link
  // and not for its contents.
  write_whole_file(good, state_text({{"a", 0.002}}));
  const std::string path = (folder.path / machine_state_file).string();
  struct Case {
    std::string name;
    std::string contents;  // unused for the link and the FIFO
    std::string message;
  };
  const std::string row = "2026-12-14T01:00:00Z\ta\t";
  auto not_a_level = [&](const std::string &level) {
    return path + ":2: '" + level + "' is not a level in seconds";
  };
  const Case cases[] = {
      {"another file's header", "program\tworkload\tmode\n" + row + "0.002\n",
       path + ":1: expected the header 'date\\tmachine\\tfast_level_s'"},
      {"a field missing", state_text({{"a", 0.002}}) + "2026\ta\n",
       path + ":3: expected a date, a machine and a level"},
      {"a level that is no number", state_text({}) + row + "fast\n", not_a_level("fast")},
      {"a number with more after it", state_text({}) + row + "0.002s\n", not_a_level("0.002s")},
      {"a level of zero", state_text({}) + row + "0\n", not_a_level("0")},
      {"a level that is not finite", state_text({}) + row + "inf\n", not_a_level("inf")},
      {"link", "", "cannot read " + path + ": a symbolic link"},
      {"fifo", "", "cannot read " + path + ": not a regular file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // symlink and mkfifo fail if the name exists, so the previous case's file has to go first.
    // Removing a link removes the link itself and leaves good.tsv in place.
    std::filesystem::remove(path);
    if (c.name == "link") {
      std::filesystem::create_symlink(good, path);
    } else if (c.name == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      write_whole_file(path, c.contents);
    }
    try {
      read_machine_state(path);
      ADD_FAILURE() << "accepted";
    } catch (const InputError &error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// The row goes after the earlier ones; each machine keeps its last 10, and a name that would
// split the row is made one field.
TEST(StateFile, RowIsAppendedAndEachMachineKeepsItsLastTen) {
  test::TempFolder folder;
  const std::string path = (folder.path / machine_state_file).string();
  struct Case {
    std::string name;
    std::vector<MachineStateRow> rows;
    MachineStateRow added;
    std::vector<std::string> expected;  // "machine level" per row
  };
  // One row of b stands before ten of a, with levels 0.001 to 0.01. Adding an eleventh row of a
  // has to drop a's 0.001 and keep the still older row of b, since the limit counts per machine.
  std::vector<MachineStateRow> ten_of_a{{"d", "b", 0.005}};
  std::vector<std::string> kept{"b 0.005"};
  for (int i = 0; i < 10; i++) {
    ten_of_a.push_back({"d", "a", 0.001 * (i + 1)});
    if (i > 0) kept.push_back("a " + text::shortest_decimal(0.001 * (i + 1)));
  }
  kept.push_back("a 0.0123456789");
  // In the last case the tab and the newline each become a space. The name then ends in a space,
  // and the separator adds another, hence the two spaces before 0.002.
  const Case cases[] = {
      {"the first row", {}, {"d", "a", 0.0021}, {"a 0.0021"}},
      {"after the others",
       {{"d", "b", 0.003}, {"d", "a", 0.002}},
       {"d", "a", 0.0025},
       {"b 0.003", "a 0.002", "a 0.0025"}},
      {"the oldest of eleven goes", ten_of_a, {"d", "a", 0.0123456789}, kept},
      {"a tab in the name", {}, {"d", "host\tx · cpu\n", 0.002}, {"host x · cpu  0.002"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    // The earlier rows come from the argument, not from the disk: the file was just removed, yet
    // the rows are expected in it.
    write_machine_state(path, c.rows, c.added);
    std::vector<std::string> got;
    for (const MachineStateRow &row : read_machine_state(path)) {
      got.push_back(row.machine + " " + text::shortest_decimal(row.level_s));
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Machines that come and go, one row each, as fresh CI hosts leave them: the file keeps the
// latest rows over all machines, never more than it reads back, and the next run still reads it.
TEST(StateFile, ManyMachinesKeepTheLatestRowsItReadsBack) {
  test::TempFolder folder;
  const std::string path = (folder.path / machine_state_file).string();
  // Two lengths, so that different limits apply. 2000 rows with 100-character names take about 218
  // kB, so only the row limit can cut them; with 3000 characters a row takes 3009 bytes, and about
  // 348 of them fill the 1 MiB allowed below.
  for (size_t name_length : {100, 3000}) {
    SCOPED_TRACE(name_length);
    std::vector<MachineStateRow> rows;
    for (int i = 0; i < 2000; i++) {
      std::string number = std::to_string(i);
      // The number is padded on the left to the full length, so the names are equally long and all
      // different. With one row per machine, the limit of ten per machine does not come into play.
      rows.push_back({"d", std::string(name_length - number.size(), 'h') + number, 0.002});
    }
    MachineStateRow added{"d", "new", 0.003};
    std::filesystem::remove(path);
    write_machine_state(path, rows, added);
    EXPECT_LE(std::filesystem::file_size(path), size_t{1} << 20);
    std::vector<MachineStateRow> kept = read_machine_state(path);
    // Also guards the lines below, which take the last element and subtract from the size.
    ASSERT_GT(kept.size(), 100u);
    EXPECT_LE(kept.size(), kept_rows);
    EXPECT_EQ(kept.back().machine, "new");
    for (size_t i = 0; i + 1 < kept.size(); i++) {
      // The last kept row is the new one, so the others must be the end of rows, in order. With
      // 301 kept, i runs from 0 to 299 and the index from 2000 - 301 + 1 = 1700 to 1999.
      EXPECT_EQ(kept[i].machine, rows[rows.size() - kept.size() + 1 + i].machine);
    }
  }
}

TEST(Counts, SurviveTheRunsFileAndSayWhatWasMeasured) {
  Counted c = counted();
  std::string folder = scratch_folder();
  write_whole_file(folder + "/runs.csv", runs_csv(c.selection, c.runs, {}));
  std::vector<RunRecord> read = read_runs_csv(folder + "/runs.csv");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].measurement.instructions, 1200000u);
  // A counter that was not measured has to come back absent; read as 0 it would look like a
  // measurement.
  EXPECT_FALSE(read[0].measurement.cycles.has_value());
  EXPECT_EQ(metric_of(read), Metric::instructions);
  // The metric is derived from the runs themselves: with the instruction counts gone from both,
  // the same runs are judged by time.
  c.runs[0].measurement.instructions.reset();
  c.runs[1].measurement.instructions.reset();
  EXPECT_EQ(metric_of(c.runs), Metric::time);
  // A runs file without the count columns is a time baseline.
  std::ofstream(folder + "/old.csv")
      << "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib\n"
         "fibonacci-reference,fibonacci,reference,1,0,ok,0,0.5,0.4,0.01,4000\n";
  // The stream that wrote old.csv was a temporary, destroyed at the end of its statement, so the
  // text is flushed and the file closed before it is read here.
  EXPECT_EQ(metric_of(read_runs_csv(folder + "/old.csv")), Metric::time);
}

}  // namespace
}  // namespace zel
