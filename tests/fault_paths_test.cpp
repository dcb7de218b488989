// The translated programs' failure paths, seen from outside the process.
#include <gtest/gtest.h>

#include "support/child.h"
#include "support/programs.h"

namespace {

using zel::test::ChildOptions;
using zel::test::run_child;

// 8 MiB of address space holds the process and its runtime but not the arrays of the sieve or of
// the matrices, so their growth is refused by the C heap.
constexpr unsigned long too_small_for_arrays = 8ul << 20;

TEST(OutOfMemory, EndsWithOneErrorLineAndNothingOnStdout) {
#ifdef ZEL_SANITIZE
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
  for (const char *name :
       {"primes-collected", "primes-uncollected", "matrix-collected", "matrix-uncollected"}) {
    ChildOptions options;
    options.argv = {zel::test::program_path(name)};
    options.address_space = too_small_for_arrays;
    auto result = run_child(options);
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "runtime error: out of memory\n") << name;
    EXPECT_EQ(result.exit_status, 1) << name;
  }
}

TEST(ClosedStdout, ExitsZeroAndReportsNothing) {
  for (const char *name : {"fibonacci-collected", "primes-unchecked", "matrix-uncollected"}) {
    ChildOptions options;
    options.argv = {zel::test::program_path(name)};
    options.close_stdout = true;
    auto result = run_child(options);
    EXPECT_EQ(result.err, "") << name;
    EXPECT_EQ(result.exit_status, 0) << name;
  }
}

}  // namespace
