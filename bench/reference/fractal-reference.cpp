// Mandelbrot reference: the escape iterations of a 600 x 600 grid summed, at most 200 per point.
// The one fused multiply-add is written out; the build forbids any other contraction.
#include <cmath>

#include "ref_frame.h"

static int64_t escape_count(double cr, double ci) {
  double zr = 0.0, zi = 0.0, zr2 = 0.0, zi2 = 0.0;
  int64_t count = 0;
  while (count != 200) {
    count++;
    double next_zi = std::fma(zr + zr, zi, ci);
    double next_zr = cr + (zr2 - zi2);
    zr = next_zr;
    zi = next_zi;
    zr2 = zr * zr;
    zi2 = zi * zi;
    if (!(zi2 + zr2 <= 4.0)) break;
  }
  return count;
}

int main(int argc, char **argv) {
  ref_startup(argc, argv);
  int64_t total = 0;
  for (int64_t y = 0; y < 600; y++) {
    double yf = static_cast<double>(y);
    double ci = (yf + yf) / 600.0 - 1.0;
    for (int64_t x = 0; x < 600; x++) {
      double xf = static_cast<double>(x);
      double cr = (xf + xf) / 600.0 - 1.5;
      total += escape_count(cr, ci);
    }
  }
  ref_print({total}, "", "\n", false);
  ref_finish();
  return 0;
}
