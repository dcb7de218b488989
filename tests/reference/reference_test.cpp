// The reference programs and their frame as built: how they link, how their output is written and
// how they fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child.h"
#include "support/programs.h"
#include "support/temp_folder.h"

namespace {

using zel::Program;
using zel::test::ChildOptions;
using zel::test::ChildResult;
using zel::test::program_path;
using zel::test::run_child;
using zel::test::TempFolder;
namespace fs = std::filesystem;

// The first element of argv is the program's path; the other options keep their defaults.
ChildResult run(std::vector<std::string> argv) {
  ChildOptions options;
  options.argv = std::move(argv);
  return run_child(options);
}

// A file that cannot be opened gives an empty string rather than an error, so callers notice it
// only through their own expectations. Zero bytes are kept, which lets a binary be searched too.
std::string read_text(const fs::path &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An installed strace may still be denied tracing, in a container for example, so a trial run on
// /bin/true decides. Tests that depend on write calls are skipped when this returns false.
bool strace_works() {
  return std::string(ZEL_STRACE) != "" &&
         run({ZEL_STRACE, "-o", "/dev/null", "/bin/true"}).exit_status == 0;
}

// Runs argv under strace; returns what the child wrote to standard output and the byte count of
// each write call it made on descriptor 1, in order.
std::pair<std::string, std::vector<long>> run_traced(const std::vector<std::string> &argv) {
  TempFolder dir;
  std::string log = (dir.path / "trace").string();
  // The trace goes to a file with -o, which keeps it out of the program's own standard error. With
  // -f each line can start with a process id, and signal=none leaves signal lines out.
  std::vector<std::string> traced = {ZEL_STRACE, "-f",          "-e", "trace=write",
                                     "-e",       "signal=none", "-o", log};
  traced.insert(traced.end(), argv.begin(), argv.end());
  ChildResult result = run(traced);
  // Lines like: 123 write(1, "abc\n", 4)     = 4
  std::vector<long> writes;
  std::istringstream lines(read_text(log));
  for (std::string line; std::getline(lines, line);) {
    size_t call_at = line.find("write(1, ");
    // The last " = " is taken because the written text, quoted earlier in the line, may contain
    // the same characters.
    size_t result_at = line.rfind(" = ");
    // The call must start the line or follow the space after a process id, so the tail of a longer
    // name such as pwrite(1, does not count.
    bool is_call = call_at == 0 || (call_at != std::string::npos && line[call_at - 1] == ' ');
    if (is_call && result_at != std::string::npos) {
      // This is the count the kernel returned, not the one requested, so a short write shows its
      // real size and a failed one shows -1.
      writes.push_back(std::stol(line.substr(result_at + 3)));
    }
  }
  return {result.out, writes};
}

// One dynamic-section line of readelf per entry, e.g. "(NEEDED) Shared library: [libc.so.6]".
std::vector<std::string> dynamic_entries(const std::string &path, const std::string &tag) {
  std::istringstream lines(run({ZEL_READELF, "-d", path}).out);
  std::vector<std::string> values;
  for (std::string line; std::getline(lines, line);) {
    // The parentheses make the tag match as a whole and not as part of another word.
    size_t at = line.find("(" + tag + ")");
    if (at == std::string::npos) continue;
    size_t open = line.find('[', at), close = line.rfind(']');
    // The value lies between the brackets, without them: [libc.so.6] gives libc.so.6. A tag that
    // occurs several times, as NEEDED does, gives one entry each, in readelf's order.
    values.push_back(line.substr(open + 1, close - open - 1));
  }
  return values;
}

struct Compiler {
  std::string id;
  std::string version;
};

// The compiler a toolchain note names: "<id> <version>", a tab, the flags.
Compiler noted_compiler(const std::string &family) {
  std::string note =
      read_text(std::string(ZEL_TOOLCHAIN_NOTE_DIR) + "/toolchain-" + family + ".tsv");
  // For "Clang x.y.z", a tab and flags, the space is at 5 and the tab at 11, so the version starts
  // at 6 and has 11 - 5 - 1 = 5 characters. The id itself must contain no space.
  size_t space = note.find(' ');
  return {note.substr(0, space), note.substr(space + 1, note.find('\t') - space - 1)};
}

class ReferenceProgram : public testing::TestWithParam<Program> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam is usable in this
  // initializer.
  std::string path = program_path(GetParam().name);
};

// $ORIGIN stands for the folder of the program itself, so the programs and their lib folder can be
// moved together. Other needed libraries are allowed, but the run path must be this single entry.
TEST_P(ReferenceProgram, NeedsTheRuntimeThroughOriginRunPathOnly) {
  std::vector<std::string> needed = dynamic_entries(path, "NEEDED");
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libzelplatform.so"), needed.end());
  EXPECT_EQ(dynamic_entries(path, "RUNPATH"), std::vector<std::string>{"$ORIGIN/../lib"});
  // An empty list alone could also mean that readelf failed; the two expectations above rule that
  // out.
  EXPECT_EQ(dynamic_entries(path, "RPATH"), std::vector<std::string>{});
}

TEST_P(ReferenceProgram, IsRefusedByTheLoaderWithoutTheRuntime) {
  TempFolder dir;
  // The extra bin level keeps $ORIGIN/../lib inside the temporary folder, where no lib exists.
  fs::create_directory(dir.path / "bin");
  fs::path alone = dir.path / "bin" / GetParam().name;
  fs::copy_file(path, alone);
  ChildResult result = run({alone.string()});
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("libzelplatform.so"), std::string::npos) << result.err;
  // 127 is the loader's own exit status when a needed library is not found; main has not run,
  // hence the empty output.
  EXPECT_EQ(result.exit_status, 127);
}

TEST_P(ReferenceProgram, IsBuiltByTheReferenceCompiler) {
  Compiler compiler = noted_compiler("reference");
  // Only a build with a second toolchain promises different compilers for the two families;
  // otherwise both notes may name the same one.
  if (ZEL_REFERENCE_SECOND_TOOLCHAIN) {
    EXPECT_NE(compiler.id, noted_compiler("translated").id);
  }
  // Compilers leave their name and version in the .comment section, so this checks the binary
  // itself and not just the build's note.
  std::string comment = run({ZEL_READELF, "-p", ".comment", path}).out;
  std::string marker =
      compiler.id == "Clang" ? "clang version " + compiler.version : compiler.version;
  EXPECT_NE(comment.find(marker), std::string::npos) << marker << " not in\n" << comment;
}

TEST_P(ReferenceProgram, WritesItsResultLineInOneWriteCall) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  auto [out, writes] = run_traced({path});
  EXPECT_EQ(out, GetParam().expected + "\n");
  // One element equal to the whole output, newline included: a result split over two calls or
  // written only in part fails here.
  EXPECT_EQ(writes, std::vector<long>{static_cast<long>(out.size())});
}

// A result that cannot be written is not an error for these programs: they stay silent and exit 0.
TEST_P(ReferenceProgram, ExitsZeroWithStdoutClosed) {
  ChildOptions options;
  options.argv = {path};
  options.close_stdout = true;
  ChildResult result = run_child(options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// The platform operations a program binds: the names nm lists as undefined that begin with
// "platform_", sorted.
std::vector<std::string> platform_imports(const std::string &path) {
  std::istringstream lines(run({ZEL_NM, "-D", "--undefined-only", path}).out);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    // The name is what follows the last space; on a line without spaces npos + 1 wraps to 0 and
    // the whole line is taken.
    std::string name = line.substr(line.find_last_of(' ') + 1);
    if (name.starts_with("platform_")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReferenceLinkage, EachProgramBindsOnlyThePlatformOperationsItUses) {
  // This list is compared as it stands with the sorted output of platform_imports, so its entries
  // must stay in alphabetical order. The longer list is sorted after the insertion.
  const std::vector<std::string> start_and_end = {
      "platform_acquire_device",      "platform_create_global",    "platform_current_device",
      "platform_install_fault_trace", "platform_record_arguments", "platform_release_device",
      "platform_teardown_globals"};
  std::vector<std::string> with_lists = start_and_end;
  with_lists.insert(with_lists.end(),
                    {"platform_aligned_alloc", "platform_aligned_free", "platform_fprintf"});
  std::sort(with_lists.begin(), with_lists.end());
  // The pairs hold references, so both lists must outlive this array.
  const std::pair<const char *, const std::vector<std::string> &> cases[] = {
      {"matrix-reference", with_lists},       {"primes-reference", with_lists},
      {"fibonacci-reference", start_and_end}, {"hailstone-reference", start_and_end},
      {"fractal-reference", start_and_end},
  };
  for (const auto &[name, expected] : cases) {
    // Equality works both ways: an additional import fails the test just as a lost one does.
    EXPECT_EQ(platform_imports(program_path(name)), expected) << name;
  }
}

// A reference program added to the manifest gets the parameterized tests above without a change
// here, but the linkage cases are listed by hand.
INSTANTIATE_TEST_SUITE_P(Manifest, ReferenceProgram,
                         testing::ValuesIn(zel::test::programs_in_modes({"reference"})),
                         zel::test::program_test_name);

// The failure reports end the process by SIGILL, after the fault trace on standard error.
void expect_trapped(const ChildResult &result) {
  // The text before the header and the frame addresses vary, so only fixed fragments are searched
  // for: the header line and the start of at least one address.
  EXPECT_EQ(result.signal, SIGILL);
  EXPECT_NE(result.err.find(": caught SIGILL, stack trace:\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("[0x"), std::string::npos) << "no frame in\n" << result.err;
}

// "<line>:<column>", both decimal.
bool is_line_and_column(const std::string &text) {
  size_t colon = text.find(':');
  auto decimal = [](const std::string &part) {
    // The empty part is refused explicitly, because find_first_not_of finds nothing in it and
    // would let "10:" pass.
    return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
  };
  return colon != std::string::npos && decimal(text.substr(0, colon)) &&
         decimal(text.substr(colon + 1));
}

TEST(ReferenceFailure, ListAllocationRefusedGivesTheAbortReport) {
#ifdef ZEL_SANITIZE
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
  // 6 MiB holds the process but not the lists (3 x 2000000 or 20000001 bytes).
  const std::string start = "ABORT: " + std::string(ZEL_REFERENCE_SOURCE_DIR) + "/ref_list.cpp:";
  const std::string end = ": alloc failed: returned a null pointer\n";
  for (const char *name : {"matrix-reference", "primes-reference"}) {
    ChildOptions options;
    options.argv = {program_path(name)};
    options.address_space = 6ul << 20;
    ChildResult result = run_child(options);
    // This must be an ASSERT: with a shorter output the length computed below would wrap around.
    ASSERT_TRUE(result.out.starts_with(start) && result.out.ends_with(end))
        << name << ": " << result.out;
    std::string location =
        result.out.substr(start.size(), result.out.size() - start.size() - end.size());
    // Only the form of the location is checked, so ref_list.cpp can gain or lose lines without
    // breaking this test.
    EXPECT_TRUE(is_line_and_column(location)) << location;
    expect_trapped(result);
  }
}

struct ReportCase {
  std::vector<std::string> args;
  std::string out;
};

TEST(ReferenceFailure, ReportsGoToStdoutAndTrap) {
  // The upper bound in the report is the length minus one, so length 0 gives -1. The last case
  // uses the largest unsigned 64-bit line and the smallest signed 64-bit index, which shows that
  // each is printed with the right signedness.
  const ReportCase cases[] = {
      {{"abort", "/src/one.zel", "3", "14", "alloc failed: returned a null pointer"},
       "ABORT: /src/one.zel:3:14: alloc failed: returned a null pointer\n"},
      {{"index-fail", "/src/two.zel", "10", "18", "20000001", "20000001"},
       "At: /src/two.zel:10:18: Assert Error: index 20000001 is out of bounds, valid range is 0 to "
       "20000000\n"},
      {{"index-fail", "/src/two.zel", "18446744073709551615", "1", "-9223372036854775808", "0"},
       "At: /src/two.zel:18446744073709551615:1: Assert Error: index -9223372036854775808 is out "
       "of "
       "bounds, valid range is 0 to -1\n"},
  };
  for (const ReportCase &report : cases) {
    std::vector<std::string> argv = {ZEL_REFERENCE_PROBE};
    argv.insert(argv.end(), report.args.begin(), report.args.end());
    ChildResult result = run(argv);
    EXPECT_EQ(result.out, report.out);
    expect_trapped(result);
  }
}

// primes-reference's index test carries its own source location: the path it was built from,
// line 10, column 18. The probe runs that very line into a failure; the program must carry
// the same path.
TEST(ReferenceFailure, PrimesIndexTestCarriesItsSourceLocation) {
  const std::string path = std::string(ZEL_REFERENCE_SOURCE_DIR) + "/primes-reference.cpp";
  ChildResult result = run({ZEL_PRIMES_LOCATION_PROBE});
  EXPECT_EQ(result.out, "At: " + path +
                            ":10:18: Assert Error: index 10 is out of bounds, valid range is 0 "
                            "to 9\n");
  EXPECT_EQ(result.signal, SIGILL);
  std::string binary = read_text(program_path("primes-reference"));
  // The added zero byte requires the path to end there, so a longer string that merely begins with
  // it does not match.
  EXPECT_NE(binary.find(path + '\0'), std::string::npos) << path << " not in primes-reference";
}

TEST(ReferenceFrame, WritesNumberText) {
  // The integers include both ends of the signed 64-bit range, where negating the smallest value
  // would overflow.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"int", "0"}, "0\n"},
      {{"int", "-1"}, "-1\n"},
      {{"int", "-9223372036854775808"}, "-9223372036854775808\n"},
      {{"int", "9223372036854775807"}, "9223372036854775807\n"},
      {{"float", "218748750"}, "218748750.0\n"},
      {{"float", "1.5e-5"}, "1.5e-05\n"},
  };
  for (const auto &[args, text] : cases) {
    std::vector<std::string> argv = {ZEL_REFERENCE_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult result = run(argv);
    EXPECT_EQ(result.out, text) << args[1];
    EXPECT_EQ(result.exit_status, 0);
  }
}

// Three texts of the given lengths, then "\n": the bytes each write call carries.
struct LongPrintCase {
  long lengths[3];
  std::vector<long> writes;
};

TEST(ReferenceFrame, LongPrintArrivesWholeAndInOrder) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  // The rows show a 4096-byte buffer. With 10 bytes held, a text of 5000 sends out the 10 first
  // and then goes out by itself; the last 10 and the newline make 11. 4095 and 1 fill the buffer
  // exactly, so only the newline forces a write. Empty texts cause no write call.
  const LongPrintCase cases[] = {
      {{10, 5000, 10}, {10, 5000, 11}},
      {{3000, 3000, 3000}, {3000, 3000, 3001}},
      {{4095, 1, 0}, {4096, 1}},
      {{0, 4097, 0}, {0, 4097, 1}},
  };
  for (const LongPrintCase &print : cases) {
    std::string expected;
    for (long i = 0; i < print.lengths[0] + print.lengths[1] + print.lengths[2]; i++) {
      // This must match numbered_bytes in the probe. 4096 is not a multiple of 26, so blocks that
      // are lost or swapped at a buffer boundary break the letter sequence.
      expected += static_cast<char>('a' + i % 26);
    }
    expected += '\n';
    auto [out, writes] =
        run_traced({ZEL_REFERENCE_PROBE, "texts", std::to_string(print.lengths[0]),
                    std::to_string(print.lengths[1]), std::to_string(print.lengths[2])});
    EXPECT_EQ(out, expected);
    EXPECT_EQ(writes, print.writes) << print.lengths[0] << " " << print.lengths[1];
  }
}

}  // namespace
