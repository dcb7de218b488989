// fractal, collected build: the Mandelbrot iterations, at most 200 per point, over a 600 x 600
// grid. Every operation rounds on its own except the one fused multiply-add of the imaginary part.
#include <cmath>

#include "zel_heap.h"
#include "zel_text.h"

static int64_t v_size;
static int64_t v_total;

int main() {
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&v_size, 8);
  zel_add_root(&v_total, 8);
  static char obuf[65536];
  std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);

  v_size = 600;
  v_total = 0;
  for (int64_t i = 0, end_i = v_size; i < end_i; i++) {
    double ci = (static_cast<double>(i) * 2.0) / static_cast<double>(v_size) - 1.0;
    for (int64_t j = 0, end_j = v_size; j < end_j; j++) {
      double cr = (static_cast<double>(j) * 2.0) / static_cast<double>(v_size) - 1.5;
      double zr = 0.0;
      double zi = 0.0;
      int64_t count = 0;
      while (true) {
        double zr2 = zr * zr;
        double zi2 = zi * zi;
        if (!(count < 200 && zr2 + zi2 <= 4.0)) break;
        double next_zr = (zr2 - zi2) + cr;
        double next_zi = std::fma(zr + zr, zi, ci);
        zr = next_zr;
        zi = next_zi;
        count = count + 1;
      }
      v_total = v_total + count;
    }
  }
  zel_write_text(zel_str_i(v_total));
  std::putc('\n', stdout);

  std::fflush(stdout);
  return 0;
}
