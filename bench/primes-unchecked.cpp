// primes, unchecked build: the primes up to 20000000 counted by the sieve of Eratosthenes.
// Folded as primes-folded, and no element access is checked.
#include "zel_array.h"
#include "zel_heap.h"
#include "zel_text.h"

static int64_t v_n;
static A_bool *v_s;
static int64_t v_count;

int main() {
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&v_n, 8);
  zel_add_root(&v_s, 8);
  zel_add_root(&v_count, 8);
  static char obuf[65536];
  std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

  v_s = A_bool_new();
  for (int64_t i = 0, end = 20000001; i < end; i++) A_bool_push(v_s, true);
  v_count = 0;
  for (int64_t p = 2, end = 20000001; p < end; p++) {
    if (A_bool_get(v_s, p)) {
      v_count = v_count + 1;
      int64_t j = p * p;
      while (j <= 20000000) {
        A_bool_set(v_s, j, false);
        j = j + p;
      }
    }
  }
  zel_write_text(zel_str_i(v_count));
  std::putc('\n', stdout);

  std::fflush(stdout);
  return 0;
}
