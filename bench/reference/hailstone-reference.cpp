// Collatz reference: the start below 3000000 with the longest chain (the smaller start on a tie)
// and that chain's length.
#include "ref_frame.h"

int main(int argc, char **argv) {
  ref_startup(argc, argv);
  int64_t best_start = 0;
  int64_t best_len = 0;
  for (int64_t start = 1; start < 3000000; start++) {
    int64_t m = start;
    int64_t len = 0;
    while (m != 1) {
      if (m % 2 == 0) {
        m = m / 2;
      } else {
        m = 3 * m + 1;
      }
      len++;
    }
    if (len > best_len) {
      best_len = len;
      best_start = start;
    }
  }
  ref_print({best_start, best_len}, " ", "\n", false);
  ref_finish();
  return 0;
}
