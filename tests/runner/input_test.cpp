/*
 * Feeds small text files to the readers of the manifest, the mode table and the part table, and
 * builds manifests in memory for the program selection. The rejection tests share one shape: a
 * table of bad inputs, each written to a scratch file and read, with the exception's text compared
 * to the path, line number and problem expected. The accepting tests check what the readers return
 * through the calls that use it, such as the warnings, the mode costs and the part lookup. Scratch
 * files share one folder and reuse names, so a path holds only what was last written to it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "input_error.h"
#include "part_table.h"
#include "selection.h"
#include "support/programs.h"
#include "support/temp_folder.h"

namespace zel {
namespace {

// Writes contents to a file of this test program's folder, removed when it ends.
std::string scratch_file(const std::string &name, const std::string &contents) {
  // Static, so the folder is made on the first call and stays until the program exits. A folder
  // local to each call would be gone before the caller could read the returned path.
  static const test::TempFolder folder;
  std::string path = (folder.path / name).string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the path is returned. Binary mode keeps bytes such as "\r\n" exactly as the test
  // wrote them.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// Each call overwrites the same programs.tsv, so read one manifest before writing the next.
std::string manifest_file(const std::string &contents) {
  return scratch_file("programs.tsv", contents);
}

const std::string reference_row = "fibonacci-reference\tfibonacci\treference\t42\n";

TEST(ManifestFile, RejectsWhatCannotBeRunSafelyNamingFileAndLine) {
  struct Case {
    const char *name;
    std::string contents;
    std::string problem;  // after "<path>:"
  };
  const Case cases[] = {
      {"too few fields", "a\tfibonacci\treference\n", "1: expected 4 tab-separated fields"},
      {"path outside", reference_row + "../outside/evil\tfibonacci\tcollected\t42\n",
       "2: program name '../outside/evil' is not a plain file name"},
      {"separator", "bin/x\tfibonacci\tcollected\t42\n", "1: program name 'bin/x' is not"},
      {"dot", ".\tfibonacci\tcollected\t42\n", "1: program name '.' is not"},
      {"dot dot", "..\tfibonacci\tcollected\t42\n", "1: program name '..' is not"},
      {"empty", "\tfibonacci\tcollected\t42\n", "1: program name '' is not"},
      {"comma", "a,b\tfibonacci\tcollected\t42\n", "1: program name 'a,b' is not"},
      {"control", "a\x1b[2J\tfibonacci\tcollected\t42\n", "1: program name 'a\\x1b[2J' is not"},
      {"option", "-rf\tfibonacci\tcollected\t42\n", "1: program name '-rf' is not"},
      {"workload comma", "a\tfib,primes\tcollected\t42\n", "1: workload 'fib,primes' is not"},
      {"workload bar", "a\tfib|x\tcollected\t42\n", "1: workload 'fib|x' is not"},
      {"workload markup", "a\t<b>fib</b>\tcollected\t42\n", "1: workload '<b>fib</b>' is not"},
      {"workload control", "a\tfib\x1b[31m\tcollected\t42\n", "1: workload 'fib\\x1b[31m' is not"},
      {"workload quote", "a\tfib\"\tcollected\t42\n", "1: workload 'fib\\\"' is not"},
      {"workload empty", "a\t\tcollected\t42\n", "1: workload '' is not"},
      {"workload dot", "a\t..\tcollected\t42\n", "1: workload '..' is not"},
      {"duplicate", reference_row + "# comment\n" + reference_row,
       "3: program name 'fibonacci-reference' is already used on line 1"},
      {"mode", "a\tfibonacci\tCollected\t42\n", "1: unknown mode 'Collected'"},
      {"byte-order mark", "\xEF\xBB\xBF" + reference_row, "1: starts with a byte-order mark"},
      {"no program", "# name\tworkload\tmode\texpected\n\n", " the manifest names no program"},
  };
  for (const Case &c : cases) {
    // All cases fail at the same source lines, so the trace is what tells which one it was.
    SCOPED_TRACE(c.name);
    std::string path = manifest_file(c.contents);
    try {
      read_manifest(path, test::suite_modes());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &error) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the expected
      // text may stop early, but path and line must come first.
      EXPECT_EQ(std::string(error.what()).rfind(path + ":" + c.problem, 0), 0u) << error.what();
      // The message has to stay on one line whatever the file's contents were.
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

// The last row has no line ending and must still be read. A '\r' left on a line would show up in
// the expected output, as "7 1\r" instead of "7 1".
TEST(ManifestFile, CarriageReturnsEndLinesAndMissingReferencesAreWarnedAbout) {
  std::string path = manifest_file(
      "# name\tworkload\tmode\texpected\r\n"
      "fibonacci-reference\tfibonacci\treference\t42\r\n"
      "\r\n"
      "fibonacci-collected\tfibonacci\tcollected\t42\r\n"
      "primes-collected\tprimes\tcollected\t7 1\r\n"
      "primes-folded\tprimes\tfolded\t7 1");
  std::vector<Program> programs = read_manifest(path, test::suite_modes());
  // The heading comment and the blank "\r\n" line give no program, leaving four. This is an ASSERT
  // because the indexing below would run past a shorter vector.
  ASSERT_EQ(programs.size(), 4u);
  EXPECT_EQ(programs[1].name, "fibonacci-collected");
  EXPECT_EQ(programs[2].expected, "7 1");
  EXPECT_EQ(programs[3].expected, "7 1");
  // Both primes builds lack a reference, yet the workload is warned about once; fibonacci has one
  // and is not mentioned.
  EXPECT_EQ(manifest_warnings(path, programs),
            std::vector<std::string>{
                path + ": workload 'primes' has no reference program, so its builds get no ratio"});
}

TEST(ModeTableFile, RejectsMalformedLinesNamingFileAndLine) {
  const std::string header = "mode\tcollector\tbounds checks\n";
  struct Case {
    const char *name;
    std::string contents;
    std::string problem;  // after "<path>:"
  };
  const Case cases[] = {
      {"no header", "collected\tyes\tyes\n", "1: expected the header line"},
      {"switch twice", "mode\tcollector\tcollector\n",
       "1: switch name 'collector' is empty or used twice"},
      {"too few fields", header + "collected\tyes\n",
       "2: expected 3 tab-separated fields, as the header line has"},
      {"mode name", header + "col lected\tyes\tyes\n", "2: mode name 'col lected' is not"},
      {"mode twice", header + "collected\tyes\tyes\n# folded next\ncollected\tyes\tno\n",
       "4: mode 'collected' is already on line 2"},
      {"cell", header + "collected\tyes\tmaybe\n",
       "2: expected yes or no under 'bounds checks', got 'maybe'"},
      {"reference switch", header + "reference\tno\t-\n",
       "2: the reference mode switches nothing: expected '-' under 'collector', got 'no'"},
      {"byte-order mark", "\xEF\xBB\xBF" + header, "1: starts with a byte-order mark"},
      {"no mode", header, " the mode table names no mode"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch_file("modes.tsv", c.contents);
    try {
      read_mode_table(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &error) {
      EXPECT_EQ(std::string(error.what()).rfind(path + ":" + c.problem, 0), 0u) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

// Pairs of translated modes that differ in exactly one switch, the earlier line over the later.
TEST(ModeTableFile, ModeCostsAreTheModesThatDifferInOneSwitch) {
  struct Case {
    const char *name;
    std::string path;
    std::vector<std::string> costs;
  };
  // In the chain, p and q differ only in a, and q and r only in b, so each pair gives a cost; p
  // and r differ in both and give none. In the second table x and y differ in two switches, and
  // the reference row is paired with neither.
  const Case cases[] = {
      {"the suite's table",
       ZEL_MODE_TABLE,
       {"collector (collected / uncollected)", "bounds checks (folded / unchecked)",
        "folding (collected / folded)"}},
      {"two switches apart",
       scratch_file("apart.tsv", "mode\ta\tb\nx\tyes\tyes\ny\tno\tno\nreference\t-\t-\n"),
       {}},
      {"a chain",
       scratch_file("chain.tsv", "mode\ta\tb\np\tno\tyes\nq\tyes\tyes\nr\tyes\tno\n"),
       {"a (p / q)", "b (q / r)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> costs;
    for (const ModeCost &cost : read_mode_table(c.path).costs()) {
      costs.push_back(cost_title(cost));
    }
    EXPECT_EQ(costs, c.costs);
  }
}

TEST(PartTableFile, RejectsBadRowsNamingFileAndLine) {
  const std::string header = "part\tsource\tlines\n";
  struct Case {
    const char *name;
    std::string contents;
    std::string problem;  // after "<path>:"
  };
  // Line ranges are two numbers counted from 1, the first not above the last, with nothing after
  // them. The name "other" is refused because the table adds that part itself for lines no row
  // takes.
  const Case cases[] = {
      {"no header", "program\t*/bench/*\t-\n", "1: expected the header line"},
      {"too few fields", header + "program\t*/bench/*\n", "2: expected 3 tab-separated fields"},
      {"no name", header + "\t*/bench/*\t-\n", "2: a part needs a name other than 'other'"},
      {"named other", header + "other\t*/bench/*\t-\n", "2: a part needs a name other than"},
      {"separator in name", header + "a=b\t*/bench/*\t-\n", "2: part name 'a=b' holds '='"},
      {"reversed range", header + "checks\ta.h\t9-3\n", "2: expected lines 'first-last' or '-'"},
      {"from zero", header + "checks\ta.h\t0-3\n", "2: expected lines"},
      {"one number", header + "checks\ta.h\t7\n", "2: expected lines"},
      {"trailing text", header + "checks\ta.h\t1-3x\n", "2: expected lines"},
      {"empty", "", "1: expected the header line"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = scratch_file("parts.tsv", c.contents);
    try {
      read_part_table(path);
      ADD_FAILURE() << "accepted";
    } catch (const InputError &error) {
      EXPECT_EQ(std::string(error.what()).rfind(path + ":" + c.problem, 0), 0u) << error.what();
    }
  }
}

// A line belongs to the first row that takes it; line 0 (no line) and unknown files are other.
TEST(PartTableFile, ALineGoesToTheFirstRowThatTakesIt) {
  const PartTable table = read_part_table(
      scratch_file("parts.tsv",
                   "part\tsource\tlines\nchecks\t*/rt/array.h\t5-9\naccess\t*/rt/array.h\t-\n"
                   "program\t*/bench/*\t-\nlibrary\t./*\t-\nlibrary\t-\t-\n"));
  // Parts are listed in order of first appearance. The two library rows share one entry, and
  // "other" comes last without having a row.
  EXPECT_EQ(table.parts,
            (std::vector<std::string>{"checks", "access", "program", "library", "other"}));
  struct Case {
    const char *file;
    int line;
    const char *part;
  };
  const Case cases[] = {
      {"/src/rt/array.h", 5, "checks"},
      {"/src/rt/array.h", 9, "checks"},
      {"/src/rt/array.h", 10, "access"},
      {"/src/rt/array.h", 4, "access"},
      {"/src/rt/array.h", 0, "other"},
      {"/src/bench/sub/x.cpp", 3, "program"},
      {"./elf/dl-lookup.c", 40, "library"},
      {"???", 0, "other"},
      {"???", 12, "library"},
      {"/usr/include/c++/12/bits/a.h", 1, "other"},
      {"/src/rt/array.h.orig", 5, "other"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << ":" << c.line);
    // The lookup has two steps: rows_for finds what applies to the file, then part_of picks by
    // line and gives an index into parts.
    EXPECT_EQ(table.parts[table.part_of(table.rows_for(c.file), c.line)], c.part);
  }
}

// Without a table, or with a header and no row, every line of every file is other: a count needs
// no attribution.
TEST(PartTableFile, NoTableOrNoRowPutsEveryLineInOnePart) {
  // The second path adds ".none" to a file that was written, so it names one that does not exist;
  // reading it must give a table and not an error.
  for (const std::string &path :
       {scratch_file("header.tsv", "part\tsource\tlines\n"), scratch_file("x", "") + ".none"}) {
    SCOPED_TRACE(path);
    const PartTable table = read_part_table(path);
    EXPECT_EQ(table.parts, std::vector<std::string>{other_part});
    EXPECT_EQ(table.parts[table.part_of(table.rows_for("/src/bench/p.cpp"), 3)], other_part);
    EXPECT_EQ(table.parts[table.part_of(table.rows_for("???"), 0)], other_part);
  }
}

// The suite's table names line ranges of sources that change: each range must still start at a
// line of code and end at a closing brace or #endif, so that a range left behind by an edit shows.
TEST(PartTableFile, TheSuitesRangesCoverWholeDefinitions) {
  const std::filesystem::path root = std::filesystem::path(ZEL_MANIFEST).parent_path();
  const PartTable table = read_part_table(part_table_beside(ZEL_MANIFEST));
  int ranges = 0;
  for (const PartRow &row : table.rows) {
    // INT_MAX as the last line means the row has no end to look up in the source.
    if (row.last_line == INT_MAX) continue;
    SCOPED_TRACE(row.part + " " + row.source);
    ASSERT_EQ(row.source.rfind("*/", 0), 0u);
    std::ifstream in(root / row.source.substr(2));
    ASSERT_TRUE(in) << "no such file";
    // The empty first element makes the index equal the line number, which counts from 1.
    std::vector<std::string> lines{""};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Must stop the test here, since both lines are indexed next; the reader has already refused
    // ranges whose first line is above the last.
    ASSERT_LT(row.last_line, static_cast<int>(lines.size()));
    const std::string &first = lines[row.first_line], &last = lines[row.last_line];
    const size_t code = first.find_first_not_of(' ');
    EXPECT_TRUE(code != std::string::npos && first[code] != '}' && first.find("//") != code)
        << row.first_line << ": " << first;
    // The brace must be the whole line, so an indented one that closes an inner block does not
    // pass; #endif may have text after it.
    EXPECT_TRUE(last == "}" || last.rfind("#endif", 0) == 0) << row.last_line << ": " << last;
    ranges++;
  }
  // Without this the test would pass having checked nothing, because a missing table reads as one
  // with no rows.
  EXPECT_GT(ranges, 0);
}

// Two workloads with a reference and builds in two modes each, one build of a third workload.
std::vector<Program> suite_manifest() {
  std::vector<Program> programs;
  for (const char *workload : {"matrix", "primes"}) {
    for (const char *mode : {"collected", "unchecked", "reference"}) {
      programs.push_back(Program{std::string(workload) + "-" + mode, workload, mode, "1"});
    }
  }
  programs.push_back(Program{"fractal-unchecked", "fractal", "unchecked", "1"});
  return programs;
}

TEST(Selection, EveryTermAddsProgramsAndSelectedBuildsBringTheirReference) {
  struct Case {
    std::vector<std::string> filters;
    std::vector<std::string> chosen;  // "+" marks a program added as a reference
  };
  // Results keep the manifest's order, not that of the terms: "primes" is given first but
  // matrix-collected leads. primes-reference has no "+" there because the term itself selects it,
  // whereas matrix-reference is brought in by its build. Selecting references alone brings no
  // builds, and fractal has no reference to add.
  const Case cases[] = {
      {{},
       {"matrix-collected", "matrix-unchecked", "matrix-reference", "primes-collected",
        "primes-unchecked", "primes-reference", "fractal-unchecked"}},
      {{"unchecked"},
       {"matrix-unchecked", "+matrix-reference", "primes-unchecked", "+primes-reference",
        "fractal-unchecked"}},
      {{"primes", "matrix-collected"},
       {"matrix-collected", "+matrix-reference", "primes-collected", "primes-unchecked",
        "primes-reference"}},
      {{"reference"}, {"matrix-reference", "primes-reference"}},
      {{"fractal"}, {"fractal-unchecked"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.filters));
    std::vector<std::string> chosen;
    for (const SelectedProgram &selected : select_programs(suite_manifest(), c.filters, "/none")) {
      chosen.push_back((selected.added ? "+" : "") + selected.program.name);
      EXPECT_EQ(selected.executable, "/none/" + selected.program.name);
      EXPECT_FALSE(selected.built);
    }
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST(Selection, UnknownTermsAndEmptySelectionsAreBadInput) {
  EXPECT_THROW(select_programs(suite_manifest(), {"quicksort"}, "/none"), InputError);
  EXPECT_THROW(select_programs(suite_manifest(), {"hailstone"}, "/none"), InputError);
  // The term is valid, so selecting succeeds although no program exists under "/none"; only the
  // separate check for built programs throws.
  std::vector<SelectedProgram> selection = select_programs(suite_manifest(), {"primes"}, "/none");
  EXPECT_THROW(require_something_built(selection, "/none"), InputError);
  // One built program out of the three selected is enough to pass.
  selection[1].built = true;
  EXPECT_NO_THROW(require_something_built(selection, "/none"));
}

}  // namespace
}  // namespace zel
