/*
 * Checks how the program manifest and the mode table are read from files, and how filter terms
 * turn a manifest into the targets of a run. The file tests write each case's text to a scratch
 * file and hand its path to read_manifest or read_mode_table. A refusal has to be a one-line
 * runtime_error that starts with that path and, where one line is to blame, its number. The
 * scratch files share one folder and a name used again is overwritten, so a file must be read
 * before the next is written under its name. The selection tests use no files: they build their
 * programs in memory and pass them through select_targets and require_something_built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "input_error.h"
#include "selection.h"
#include "support/programs.h"
#include "support/temp_folder.h"

namespace zel {
namespace {

// Writes contents to a file of this test program's folder, removed when it ends.
std::string scratch_file(const std::string &name, const std::string &contents) {
  // Being static, the folder is made on the first call and outlives every test, so a returned path
  // stays valid after the call.
  static const test::TempFolder folder;
  std::string path = (folder.path / name).string();
  // Binary mode keeps the bytes as given, which the carriage return and byte-order mark cases
  // depend on. The temporary stream closes here, so the contents are on file before the path is
  // returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// Every manifest gets the same name, so a second call replaces the first one's contents.
std::string manifest_file(const std::string &contents) {
  return scratch_file("programs.tsv", contents);
}

const std::string reference_row = "fibonacci-reference\tfibonacci\treference\t42\n";

TEST(ManifestFile, RejectsWhatCannotBeRunSafelyNamingFileAndLine) {
  struct Case {
    const char *name;
    std::string contents;
    // The start of the message, not all of it. It begins with the line number, or with a space
    // where the complaint is about the file as a whole.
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
    SCOPED_TRACE(c.name);
    std::string path = manifest_file(c.contents);
    try {
      read_manifest(path, test::suite_modes());
      // Reached when nothing was thrown; the failure is recorded and the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &error) {
      // rfind with position 0 can match at the very start alone, so a result of 0 means that the
      // message begins with the expected text.
      EXPECT_EQ(std::string(error.what()).rfind(path + ":" + c.problem, 0), 0u) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(ManifestFile, CarriageReturnsEndLinesAndMissingReferencesAreWarnedAbout) {
  // The last row has no line end at all, and must still be read as a program.
  std::string path = manifest_file(
      "# name\tworkload\tmode\texpected\r\n"
      "fibonacci-reference\tfibonacci\treference\t42\r\n"
      "\r\n"
      "fibonacci-collected\tfibonacci\tcollected\t42\r\n"
      "primes-collected\tprimes\tcollected\t7 1\r\n"
      "primes-folded\tprimes\tfolded\t7 1");
  std::vector<Program> programs = read_manifest(path, test::suite_modes());
  // An ASSERT, because the lines below index up to programs[3] and must not run on a shorter list.
  ASSERT_EQ(programs.size(), 4u);
  EXPECT_EQ(programs[1].name, "fibonacci-collected");
  // A carriage return left on the line would show up here, since the expected output is the last
  // field.
  EXPECT_EQ(programs[2].expected, "7 1");
  EXPECT_EQ(programs[3].expected, "7 1");
  // Two primes builds lack a reference, yet the warning is given once for the workload. The
  // fibonacci workload has its reference and gets none.
  EXPECT_EQ(manifest_warnings(path, programs),
            std::vector<std::string>{
                path + ": workload 'primes' has no reference program, so its builds get no ratio"});
}

TEST(ModeTableFile, RejectsMalformedLinesNamingFileAndLine) {
  // Three columns, so every row below needs three fields. The switch names come from this line and
  // are repeated in the messages about a cell.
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
  // In the chain, p and q differ in a alone and q and r in b alone, giving two costs; p and r
  // differ in both and give none. In "two switches apart" x and y differ in both as well, and the
  // reference row, with its dashes, is paired with neither.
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

// Two workloads with a reference and builds in two modes each, one build of a third workload.
std::vector<Program> suite_manifest() {
  // Gives seven programs in a fixed order, which the expected lists below follow. The fractal
  // build has no reference, so selecting it has nothing to bring along.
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
  // The result keeps the manifest's order, not that of the terms: "primes" is given first, yet
  // matrix-collected leads. There primes-reference has no "+" because the term "primes" chose it
  // itself, while matrix-reference was added for its build. Choosing references alone brings in no
  // builds, and no terms at all choose everything.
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
    // Nothing is built under "/none", so each target comes back with built false, while its
    // executable is still that folder and the program's name.
    for (const Target &target : select_targets(suite_manifest(), c.filters, "/none")) {
      chosen.push_back((target.added ? "+" : "") + target.program.name);
      EXPECT_EQ(target.executable, "/none/" + target.program.name);
      EXPECT_FALSE(target.built);
    }
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST(Selection, UnknownTermsAndEmptySelectionsAreBadInput) {
  // A term that matches no program is an error, not an empty selection.
  EXPECT_THROW(select_targets(suite_manifest(), {"quicksort"}, "/none"), InputError);
  EXPECT_THROW(select_targets(suite_manifest(), {"hailstone"}, "/none"), InputError);
  std::vector<Target> targets = select_targets(suite_manifest(), {"primes"}, "/none");
  // Selecting "primes" gives three targets, none of them built, which is refused.
  EXPECT_THROW(require_something_built(targets, "/none"), InputError);
  // One built target out of the three is enough to go on.
  targets[1].built = true;
  EXPECT_NO_THROW(require_something_built(targets, "/none"));
}

}  // namespace
}  // namespace zel
