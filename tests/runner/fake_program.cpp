// A stand-in for a suite program that behaves in the one way its build definition names.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
#if defined(FAKE_ok)
  std::puts("42");
#elif defined(FAKE_wrong_line)
  std::puts("41");
#elif defined(FAKE_exit_3)
  std::puts("42");
  return 3;
#elif defined(FAKE_segfault)
  std::fflush(stdout);
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
#elif defined(FAKE_sleep)
  // A child in the same process group that outlives its parent's kill unless the whole group dies.
  pid_t child = fork();
  if (child == 0) {
    sleep(30);
    return 0;
  }
  std::printf("%d\n", child);
  std::fflush(stdout);
  sleep(30);
#elif defined(FAKE_touch_50_mib)
  // Volatile, so the compiler cannot drop the writes that make the pages resident.
  const size_t size = 50 << 20;
  volatile char *block = static_cast<char *>(std::malloc(size));
  for (size_t offset = 0; offset < size; offset += 4096) block[offset] = 1;
  std::printf("%d\n", 41 + block[size - 4096]);
#elif defined(FAKE_stderr_line)
  std::puts("42");
  std::fputs("warning: something\n", stderr);
#endif
  return 0;
}
