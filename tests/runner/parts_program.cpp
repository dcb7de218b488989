// A program whose parts are known, for the counted runs' attribution: it fills an array of 1000
// floats and reads each element 100 times through the runtime, in an order that keeps the
// compiler from proving the indices in range, with or without bounds checks (ZEL_CHECKED), and
// prints 42. Built with line tables, as the counted programs are.
#include <cstdio>

#include "zel_array.h"

int main() {
  A_float *values = A_float_new();
  const int64_t count = 1000;
  volatile int64_t length = count;  // a length the compiler cannot know
  for (int64_t i = 0; i < length; i++) A_float_push(values, 0.5);
  double sum = 0;
  for (int64_t pass = 0; pass < 100; pass++) {
    for (int64_t i = 0; i < count; i++) sum += A_float_get(values, (i * 7 + pass) % count);
  }
  std::printf("%d\n", sum == 50000 ? 42 : 0);
}
