// primes-reference's sieve compiled from its own source file and run over a list too short for
// its bound, so that its index test fails and the assertion report shows the source location the
// test carries: primes-reference's path, line and column, as its compiler records them.
#define main primes_reference_main
#include "primes-reference.cpp"
#undef main

int main() {
  // Ten elements for the bound 10: the marking of 2 stores at 4, 6 and 8 and then fails at 10.
  ref_list<bool> flags = ref_list_new(10, true);
  count_primes(flags, 10);
  return 0;
}
