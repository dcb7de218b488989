// Every program of the manifest prints exactly its line, nothing on stderr, and exits 0,
// whatever arguments it is given.
#include <gtest/gtest.h>

#include "manifest.h"
#include "support/child.h"

namespace {

using zel::Program;
using zel::test::ChildOptions;
using zel::test::run_child;

}  // namespace

namespace zel {
void PrintTo(const Program &program, std::ostream *out) { *out << program.name; }
}  // namespace zel

namespace {

class ProgramTest : public testing::TestWithParam<Program> {};

TEST_P(ProgramTest, PrintsExactlyItsLine) {
  const Program &program = GetParam();
  std::string path = std::string(ZEL_BIN_DIR) + "/" + program.name;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"7", "--flag", ""}}) {
    args.insert(args.begin(), path);
    ChildOptions options;
    options.argv = args;
    auto result = run_child(options);
    EXPECT_EQ(result.out, program.expected + "\n") << path << " with " << args.size() - 1 << " args";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

std::string test_name(const testing::TestParamInfo<Program> &info) {
  std::string name = info.param.name;
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Manifest, ProgramTest, testing::ValuesIn(zel::read_manifest(ZEL_MANIFEST)),
                         test_name);

}  // namespace
