// The fatal path as a program's caller sees it: buffered output delivered in full and before the
// error line, exactly one line on standard error, exit status 1. Memory runs out for real, under
// an address-space limit on the child.
#include <gtest/gtest.h>

#include <string>

#include "support/child.h"

namespace {

struct Failure {
  const char *program;
  const char *failure;
  bool merged;  // standard output sent to the standard error descriptor
  std::string out;
  std::string err;
};

const std::string partial = "partial output 42\n";
const std::string index_line = "runtime error: index 1 out of range (length 1)\n";
const std::string memory_line = "runtime error: out of memory\n";

void expect_failure(const Failure &f, unsigned long address_space) {
  SCOPED_TRACE(testing::Message() << f.program << " " << f.failure << (f.merged ? " merged" : ""));
  zel::test::ChildOptions options;
  options.argv = {f.program, f.failure};
  if (f.merged) options.argv.push_back("merged");
  options.address_space = address_space;
  zel::test::ChildResult result = zel::test::run_child(options);
  EXPECT_EQ(result.out, f.out);
  EXPECT_EQ(result.err, f.err);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.signal, 0);
}

TEST(FatalPath, IndexFailureFlushesOutputBeforeTheErrorLine) {
  for (const char *program : {ZEL_FATAL_CHILD_COLLECTED, ZEL_FATAL_CHILD_UNCOLLECTED}) {
    expect_failure({program, "index", false, partial, index_line}, 0);
    expect_failure({program, "index", true, "", partial + index_line}, 0);
  }
}

TEST(FatalPath, ExhaustedAddressSpaceEndsInOutOfMemory) {
#ifdef ZEL_SANITIZE
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  constexpr unsigned long limit = 128ul << 20;
  for (const char *program : {ZEL_FATAL_CHILD_COLLECTED, ZEL_FATAL_CHILD_UNCOLLECTED}) {
    expect_failure({program, "memory", false, partial, memory_line}, limit);
    expect_failure({program, "memory", true, "", partial + memory_line}, limit);
  }
}

}  // namespace
