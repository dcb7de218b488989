// Prime sieve reference: the primes up to 20000000, each counted when the sieve reaches it.
#include "ref_frame.h"

static int64_t count_primes(ref_list<bool> &flags, int64_t n) {
  int64_t count = 0;
  for (int64_t i = 2; i <= n; i++) {
    if (!flags.data[i]) continue;
    count++;
    for (int64_t j = i * i; j <= n; j += i) {
      flags.data[ref_checked_index(flags, j)] = false;
    }
  }
  return count;
}

int main(int argc, char **argv) {
  ref_startup(argc, argv);
  const int64_t n = 20000000;
  ref_list<bool> flags = ref_list_new(n + 1, true);
  int64_t count = count_primes(flags, n);
  ref_list_release(flags);
  ref_print({count}, "", "\n", false);
  ref_finish();
  return 0;
}
