// hailstone, unchecked build: the start below 3000000 with the longest Collatz chain, and that
// chain's length.
// There are no arrays to check and no global assigned only once, so the unchecked mode changes
// nothing in the body.
#include "zel_heap.h"
#include "zel_text.h"

static int64_t v_best;
static int64_t v_bestn;

int main() {
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&v_best, 8);
  zel_add_root(&v_bestn, 8);
  static char obuf[65536];
  std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

  v_best = 0;
  v_bestn = 0;
  for (int64_t n = 1, end = 3000000; n < end; n++) {
    int64_t x = n;
    int64_t steps = 0;
    while (x != 1) {
      if (x % 2 == 0) {
        x = x / 2;
      } else {
        x = 3 * x + 1;
      }
      steps = steps + 1;
    }
    if (steps > v_best) {
      v_best = steps;
      v_bestn = n;
    }
  }
  zel_write_text(zel_str_i(v_bestn));
  std::putc(' ', stdout);
  zel_write_text(zel_str_i(v_best));
  std::putc('\n', stdout);

  std::fflush(stdout);
  return 0;
}
