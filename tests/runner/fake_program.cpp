// A stand-in for a suite program that behaves in the one way its build definition names.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Sleeps on long after the fake's exit, what a run can leave behind; keeps the fake's stdout
// open unless detached.
[[maybe_unused]] [[noreturn]] static void linger(bool detached) {
  if (detached) {
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(null, fd);
  }
  sleep(30);
  _exit(0);
}

// The pid of the fake's one child as the runner sees it: fork's answer is the pid within the
// fake's PID namespace, /proc (the runner's) gives the runner's.
[[maybe_unused]] static long child_seen_by_runner() {
  long pid = 0;
  if (FILE *list = std::fopen("/proc/thread-self/children", "r")) {
    if (std::fscanf(list, "%ld", &pid) != 1) pid = 0;
    std::fclose(list);
  }
  return pid;
}

// The runner's pid as the fake sees it: its parent's parent, as the runner's starter starts it.
[[maybe_unused]] static pid_t runner_pid() {
  long parent = 0;
  std::string path = "/proc/" + std::to_string(getppid()) + "/stat";
  if (FILE *stat = std::fopen(path.c_str(), "r")) {
    if (std::fscanf(stat, "%*d (%*[^)]) %*c %ld", &parent) != 1) parent = 0;
    std::fclose(stat);
  }
  return static_cast<pid_t>(parent);
}

// Prints the peak resident set (kB) of /proc/self/status and exits at once, through system calls
// alone: code run after the reading (the C library's exit, say) could add pages to the peak.
[[maybe_unused]] [[noreturn]] static void print_own_peak_and_exit() {
  char text[4096];
  int fd = open("/proc/self/status", O_RDONLY);
  ssize_t size = fd < 0 ? 0 : read(fd, text, sizeof text - 1);
  text[size > 0 ? size : 0] = '\0';
  const char *peak = std::strstr(text, "VmHWM:");
  char line[64];
  int length = std::snprintf(line, sizeof line, "%ld\n", peak ? std::atol(peak + 6) : -1L);
  if (write(1, line, length) != length) _exit(1);
  _exit(0);
}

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
#elif defined(FAKE_abort)
  std::abort();
#elif defined(FAKE_sleep)
  // A child in the same process group that outlives its parent's kill unless the whole group dies.
  pid_t child = fork();
  if (child == 0) {
    sleep(30);
    return 0;
  }
  std::printf("%ld\n", child_seen_by_runner());
  std::fflush(stdout);
  sleep(30);
#elif defined(FAKE_peak_small) || defined(FAKE_peak_large)
  // Prints its own peak resident set (kB) as the kernel keeps it at the end; the large one
  // makes 50 MiB resident first. Volatile, so the compiler cannot drop the writes.
#if defined(FAKE_peak_large)
  const size_t size = 50 << 20;
  volatile char *block = static_cast<char *>(std::malloc(size));
  for (size_t offset = 0; offset < size; offset += 4096) block[offset] = 1;
#endif
  print_own_peak_and_exit();
#elif defined(FAKE_leave_zombies)
  // Forks children that exit at once and are never reaped, and exits once all have finished.
  static pid_t children[1100];
  for (pid_t &child : children) {
    child = fork();
    if (child == 0) _exit(0);
  }
  for (pid_t child : children) {
    siginfo_t info;
    waitid(P_PID, child, &info, WEXITED | WNOWAIT);
  }
  std::puts("42");
#elif defined(FAKE_stderr_line)
  std::puts("42");
  std::fputs("warning: something\n", stderr);
#elif defined(FAKE_slow_ok)
  sleep(1);
  std::puts("42");
#elif defined(FAKE_slow_ok_in_runner_group)
  setpgid(0, getpgid(runner_pid()));
  sleep(1);
  std::puts("42");
#elif defined(FAKE_leave_in_group) || defined(FAKE_leave_own_group) || \
    defined(FAKE_leave_detached) || defined(FAKE_leave_grandchild)
  // Prints the pid of a child that stays: in the fake's group with its stdout, in a group of its
  // own with its stdout, or in a session of its own with nothing open (and a child of its own).
  pid_t child = fork();
  if (child == 0) {
#if defined(FAKE_leave_in_group)
    linger(false);
#elif defined(FAKE_leave_own_group)
    setpgid(0, 0);
    linger(false);
#else
    setsid();
#if defined(FAKE_leave_grandchild)
    if (fork() == 0) linger(true);
#endif
    linger(true);
#endif
  }
  std::printf("%ld\n", child_seen_by_runner());
#elif defined(FAKE_escape_to_runner_group) || defined(FAKE_escape_to_child_group)
  // Prints the pid of a child that sleeps in a group of its own (the fake's first group, or a
  // new one), then moves itself out of its group (into its parent's, or the child's) and sleeps.
  pid_t child = fork();
  if (child == 0) {
#if defined(FAKE_escape_to_child_group)
    setpgid(0, 0);
#endif
    sleep(30);
    _exit(0);
  }
  std::printf("%ld\n", child_seen_by_runner());
  std::fflush(stdout);
#if defined(FAKE_escape_to_runner_group)
  setpgid(0, getpgid(runner_pid()));
#else
  usleep(100000);  // till the child has its group
  setpgid(0, child);
#endif
  sleep(30);
#elif defined(FAKE_fork_chain)
  // Prints the line, then hands over to a child and exits, and so does each child, for ever:
  // at any moment one process runs, a new one each time.
  std::puts("42");
  std::fflush(stdout);
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; fd++) dup2(null, fd);
  while (fork() == 0) {
  }
  _exit(0);
#elif defined(FAKE_continue_runner)
  // What a throttling tool does to the runner, which a program in a PID namespace of its own
  // cannot reach: it asks the test through the FIFO named in its environment and waits for it.
  int fifo = open(std::getenv("ZEL_CONTINUE_FIFO"), O_WRONLY);
  if (fifo < 0 || write(fifo, "x", 1) != 1) return 1;
  close(fifo);
  usleep(300000);
  std::puts("42");
#elif defined(FAKE_leave_daemon)
  // Leaves a daemon, forked twice into a session of its own with nothing open, and sleeps on.
  // The daemon is the sleep command, which a test finds by its name.
  if (fork() == 0) {
    setsid();
    if (fork() == 0) {
      int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; fd++) dup2(null, fd);
      execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    }
    _exit(0);
  }
  sleep(30);
#elif defined(FAKE_long_output)
  // The expected line is 65535 x's: that line, then more past the 64 KiB the runner keeps.
  std::string line(65535, 'x');
  std::puts(line.c_str());
  std::puts("more");
#elif defined(FAKE_exact_output)
  std::string line(65535, 'x');
  std::puts(line.c_str());
#elif defined(FAKE_work_in_child)
  // The work done in a forked child, which the parent waits for.
  pid_t child = fork();
  if (child == 0) {
    volatile long sum = 0;
    for (long i = 0; i < 1000000; i++) sum = sum + i;
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  std::puts("42");
#elif defined(FAKE_exec_shell)
  // Replaces itself with a shell that prints the line.
  execl("/bin/sh", "sh", "-c", "echo 42", static_cast<char *>(nullptr));
  return 1;
#endif
  return 0;
}
