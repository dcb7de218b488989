// fibonacci, collected build: F(40) by plain double recursion; no globals, so no roots.
#include "zel_heap.h"
#include "zel_text.h"

static int64_t v_fib(int64_t n) {
  if (n < 2) return n;
  return v_fib(n - 1) + v_fib(n - 2);
}

int main() {
  zel_stack_base = __builtin_frame_address(0);
  static char obuf[65536];
  std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

  zel_write_text(zel_str_i(v_fib(40)));
  std::putc('\n', stdout);

  std::fflush(stdout);
  return 0;
}
