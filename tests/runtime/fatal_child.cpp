// A program of the runtime that fails on purpose, for tests that must see its standard output
// as well as its standard error. argv[1] names the failure; with argv[2] "merged", standard
// output goes to the standard error descriptor, so that the order of the two is visible.
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "zel_array.h"

namespace {

A_float *floats;  // a program global: registered as a root in the collected runtime

void write_partial_line() {
  const char words[] = "partial output ";
  std::fwrite(words, 1, sizeof words - 1, stdout);
  zel_write_text(zel_str_i(42));
  std::putc('\n', stdout);
}

// Appends until the heap gives out. Only under an address-space limit: without one the loop
// would take the machine's memory before the runtime's.
int run_out_of_memory() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    std::fprintf(stderr, "the memory case needs an address-space limit\n");
    return 2;
  }
  floats = A_float_new();
  for (;;) A_float_push(floats, 1.0);
}

}  // namespace

int main(int argc, char **argv) {
#if ZEL_COLLECTED
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&floats, 8);
#endif
  static char obuf[65536];
  std::setvbuf(stdout, obuf, _IOFBF, sizeof obuf);
  if (argc < 2) return 2;
  if (argc > 2 && std::strcmp(argv[2], "merged") == 0) dup2(2, 1);
  write_partial_line();
  if (std::strcmp(argv[1], "index") == 0) {
    floats = A_float_new();
    A_float_push(floats, 1.0);
    return A_float_get(floats, 1) == 1.0 ? 0 : 3;  // index 1 of a one-element array
  }
  if (std::strcmp(argv[1], "memory") == 0) return run_out_of_memory();
  return 2;
}
