// matrix, collected build: the sum of the elements of a 500 x 500 product, loop order i, k, j.
#include "zel_array.h"
#include "zel_heap.h"
#include "zel_text.h"

static int64_t v_n;
static A_float *v_a;
static A_float *v_b;
static A_float *v_c;
static double v_sum;

int main() {
  zel_stack_base = __builtin_frame_address(0);
  // The roots are registered before the first allocation, while the array pointers are still null.
  zel_add_root(&v_n, 8);
  zel_add_root(&v_a, 8);
  zel_add_root(&v_b, 8);
  zel_add_root(&v_c, 8);
  zel_add_root(&v_sum, 8);
  static char obuf[65536];
  std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

  v_n = 500;
  v_a = A_float_new();
  v_b = A_float_new();
  v_c = A_float_new();
  for (int64_t i = 0, end = v_n * v_n; i < end; i++) {
    // Row-major fill: a cycles through 0.5 to 6.5 and b through -1.5 to 2.5, all multiples of 0.5.
    A_float_push(v_a, static_cast<double>(i % 7) + 0.5);
    A_float_push(v_b, static_cast<double>(i % 5) - 1.5);
    A_float_push(v_c, 0.0);
  }
  for (int64_t i = 0, end_i = v_n; i < end_i; i++) {
    for (int64_t k = 0, end_k = v_n; k < end_k; k++) {
      double x = A_float_get(v_a, i * v_n + k);
      // With i and k fixed, j walks row k of b and row i of c in storage order.
      for (int64_t j = 0, end_j = v_n; j < end_j; j++) {
        // Each product is a multiple of 0.25 no larger than 16.25, so products and sums stay exact
        // in a double.
        double p = x * A_float_get(v_b, k * v_n + j);
        double *c = A_float_ref(v_c, i * v_n + j);
        *c = p + *c;
      }
    }
  }
  v_sum = 0.0;
  for (int64_t i = 0, end = v_c->len; i < end; i++) v_sum = v_sum + A_float_get(v_c, i);
  zel_write_text(zel_fmt(v_sum, 2));
  std::putc('\n', stdout);

  std::fflush(stdout);
  return 0;
}
