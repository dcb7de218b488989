#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "input_error.h"
#include "selection.h"
#include "support/temp_folder.h"

namespace zel {
namespace {

// Writes contents to this test program's manifest file, in a folder removed when it ends.
std::string manifest_file(const std::string &contents) {
  static const test::TempFolder folder;
  std::string path = (folder.path / "programs.tsv").string();
  std::ofstream(path, std::ios::binary) << contents;
  return path;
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
      read_manifest(path);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &error) {
      EXPECT_EQ(std::string(error.what()).rfind(path + ":" + c.problem, 0), 0u) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(ManifestFile, CarriageReturnsEndLinesAndMissingReferencesAreWarnedAbout) {
  std::string path = manifest_file(
      "# name\tworkload\tmode\texpected\r\n"
      "fibonacci-reference\tfibonacci\treference\t42\r\n"
      "\r\n"
      "fibonacci-collected\tfibonacci\tcollected\t42\r\n"
      "primes-collected\tprimes\tcollected\t7 1\r\n"
      "primes-folded\tprimes\tfolded\t7 1");
  std::vector<Program> programs = read_manifest(path);
  ASSERT_EQ(programs.size(), 4u);
  EXPECT_EQ(programs[1].name, "fibonacci-collected");
  EXPECT_EQ(programs[2].expected, "7 1");
  EXPECT_EQ(programs[3].expected, "7 1");
  EXPECT_EQ(manifest_warnings(path, programs),
            std::vector<std::string>{
                path + ": workload 'primes' has no reference program, so its builds get no ratio"});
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
    for (const Target &target : select_targets(suite_manifest(), c.filters, "/none")) {
      chosen.push_back((target.added ? "+" : "") + target.program.name);
      EXPECT_EQ(target.executable, "/none/" + target.program.name);
      EXPECT_FALSE(target.built);
    }
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST(Selection, UnknownTermsAndEmptySelectionsAreBadInput) {
  EXPECT_THROW(select_targets(suite_manifest(), {"quicksort"}, "/none"), InputError);
  EXPECT_THROW(select_targets(suite_manifest(), {"hailstone"}, "/none"), InputError);
  std::vector<Target> targets = select_targets(suite_manifest(), {"primes"}, "/none");
  EXPECT_THROW(require_something_built(targets, "/none"), InputError);
  targets[1].built = true;
  EXPECT_NO_THROW(require_something_built(targets, "/none"));
}

}  // namespace
}  // namespace zel
