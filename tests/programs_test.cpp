// Every program of the manifest prints exactly its line, nothing on stderr, and exits 0,
// whatever arguments it is given; so does the torture twin of every program with the collected
// runtime, which collects before each allocation. An unchecked build carries no index check, and
// matrix-unchecked's product loop works on 512-bit vectors where AVX-512 is enabled.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/child.h"
#include "support/programs.h"

namespace {

using zel::Program;
using zel::test::ChildOptions;
using zel::test::run_child;

void expect_prints_exactly_its_line(const std::string &path, const std::string &expected) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"7", "--flag", ""}}) {
    args.insert(args.begin(), path);
    ChildOptions options;
    options.argv = args;
    auto result = run_child(options);
    EXPECT_EQ(result.out, expected + "\n") << path << " with " << args.size() - 1 << " arguments";
    EXPECT_EQ(result.err, "") << path;
    EXPECT_EQ(result.exit_status, 0) << path;
  }
}

class ProgramTest : public testing::TestWithParam<Program> {};

TEST_P(ProgramTest, PrintsExactlyItsLine) {
  expect_prints_exactly_its_line(zel::test::program_path(GetParam().name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Manifest, ProgramTest,
                         testing::ValuesIn(zel::read_manifest(ZEL_MANIFEST,
                                                              zel::test::suite_modes())),
                         zel::test::program_test_name);

class TortureProgramTest : public testing::TestWithParam<Program> {};

TEST_P(TortureProgramTest, PrintsExactlyItsLine) {
  expect_prints_exactly_its_line(std::string(ZEL_TORTURE_DIR) + "/" + GetParam().name,
                                 GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Manifest, TortureProgramTest,
                         testing::ValuesIn(zel::test::programs_in_modes({"collected", "folded",
                                                                         "unchecked"})),
                         zel::test::program_test_name);

// An unchecked build has no index check, so not even the index-failure message is in it. (A
// checked build may lose it too, where the compiler proves every index in range.)
TEST(IndexChecks, AreAbsentFromEveryUncheckedBuild) {
  for (const Program &program : zel::test::programs_in_modes({"unchecked"})) {
    std::ifstream binary(zel::test::program_path(program.name), std::ios::binary);
    std::stringstream bytes;
    bytes << binary.rdbuf();
    ASSERT_FALSE(bytes.str().empty()) << program.name;
    EXPECT_EQ(bytes.str().find("out of range"), std::string::npos) << program.name;
  }
}

// With AVX-512, matrix-unchecked's product loop multiplies and adds 8 doubles per instruction: a
// fused multiply-add on 512-bit registers.
TEST(VectorCode, MatrixUncheckedFusesOnZmmRegistersWithAvx512) {
  if (!ZEL_ARCH_HAS_AVX512) {
    GTEST_SKIP() << "the processor flags '" ZEL_ARCH_FLAGS "' enable no AVX-512 on this machine";
  }
#ifdef ZEL_SANITIZE
  GTEST_SKIP() << "the sanitizers' checks keep the loop scalar; the optimised build is checked";
#endif
  ChildOptions options;
  options.argv = {ZEL_OBJDUMP, "-d", "--no-show-raw-insn",
                  zel::test::program_path("matrix-unchecked")};
  auto result = run_child(options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::regex packed_fma_on_zmm(R"(\svfmadd[0-9]{3}pd\s.*%zmm)");
  EXPECT_TRUE(std::regex_search(result.out, packed_fma_on_zmm))
      << "no packed double fused multiply-add on %zmm registers in matrix-unchecked";
}

}  // namespace
