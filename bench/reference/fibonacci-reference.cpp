// Recursive Fibonacci reference: F(40) by plain double recursion, nothing cached.
#include "ref_frame.h"

static int64_t fib(int64_t n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}

int main(int argc, char **argv) {
  ref_startup(argc, argv);
  int64_t result = fib(39) + fib(38);
  ref_print({result}, "", "\n", false);
  ref_finish();
  return 0;
}
