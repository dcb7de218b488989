#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "program_end.h"

extern char **environ;

namespace zel {
namespace {

using Clock = std::chrono::steady_clock;

// Whether a program runs now; the signal handlers read it.
std::atomic<bool> program_running{false};

double seconds(const timeval &time) {
  return time.tv_sec + time.tv_usec / 1e6;
}

timespec monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

double seconds_between(const timespec &start, const timespec &end) {
  return static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe(int flags = 0) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | flags) != 0) return {};
  return Pipe{fds[0], fds[1]};
}

// What the child needs between vfork and exec, all prepared before: the child shares the
// runner's memory and may make system calls only. The child becomes the starter
// (zelbench-starter), which starts the program from a small address space of its own, so that
// the program's peak memory is not the runner's, and reports how it ended on report_fd.
struct ChildPlan {
  std::vector<char *> argv;  // the starter's: the starter, "path" or "search", the program's
  char *const *envp = environ;
  const char *folder = nullptr;  // chdir there first, when set
  int out_fd = -1, err_fd = -1, report_fd = -1;
  pid_t runner = 0;
  pid_t parent = 0;        // the starter's parent: the runner, or its namespace's init (pid 1)
  volatile int error = 0;  // the child's errno when it could not start the starter
};

char *empty_environment[] = {nullptr};

// Runs in the vfork child: dies with its parent (checked after the request, as the parent may
// have died before it), stdin from /dev/null, stdout and stderr into the pipes, the report pipe
// as the starter's descriptor, a process group of its own, which the program inherits, default
// signal handling, nothing blocked.
[[noreturn]] void become_starter(ChildPlan &plan) {
  int failed = 0;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != plan.parent) _exit(127);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool report_kept = plan.report_fd == starter_report_fd
                         ? fcntl(starter_report_fd, F_SETFD, 0) == 0
                         : dup2(plan.report_fd, starter_report_fd) >= 0;
  if (null < 0 || dup2(null, 0) < 0 || dup2(plan.out_fd, 1) < 0 || dup2(plan.err_fd, 2) < 0 ||
      !report_kept || setpgid(0, 0) != 0 || (plan.folder && chdir(plan.folder) != 0)) {
    failed = errno;
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; signal_number++) {
    sigaction(signal_number, &standard, nullptr);
  }
  if (failed == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan.argv[0], plan.argv.data(), plan.envp);
    failed = errno;
  }
  plan.error = failed;
  _exit(127);
}

// A process's state letter and parent's pid from its /proc stat file ("pid (name) state ppid
// ..."), or 0 and 0; as the runner's /proc sees them, also from within a PID namespace.
// Async-signal-safe.
struct StatFields {
  char state = 0;
  pid_t parent = 0;
};

StatFields read_stat(const char *path) {
  char text[512];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return {};
  text[n] = '\0';
  const char *end_of_name = strrchr(text, ')');
  if (!end_of_name || end_of_name + 4 > text + n) return {};
  StatFields fields;
  fields.state = end_of_name[2];
  for (const char *c = end_of_name + 4; *c >= '0' && *c <= '9'; c++)
    fields.parent = fields.parent * 10 + (*c - '0');
  return fields;
}

void proc_path(char *text, const char *prefix, pid_t number, const char *suffix);

// Calls act(pid) for each pid of a /proc children list ("12 345 "), read in pieces so that no
// length of the list cuts it short, till act returns false. Async-signal-safe.
template <typename Act>
void for_each_listed_pid(const char *path, Act act) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[4096];
  pid_t pid = 0;
  bool going = true;
  for (ssize_t n; going && (n = read(fd, text, sizeof text)) > 0;) {
    for (ssize_t i = 0; going && i < n; i++) {
      if (text[i] >= '0' && text[i] <= '9') {
        pid = pid * 10 + (text[i] - '0');
      } else {
        if (pid > 0) going = act(pid);
        pid = 0;
      }
    }
  }
  if (going && pid > 0) act(pid);
  close(fd);
}

// Whether a child of the caller still runs, by the states of the children its /proc list names;
// the finished ones are left to the kernel. A child hands its own children on to the caller
// before it shows as finished, so once every listed child has finished, a list that grew
// meanwhile is checked again, as the newcomers may run. For a caller that reaps none meanwhile,
// whose list only grows. No call sets errno in the normal course.
bool any_child_running() {
  size_t checked = 0;
  for (;;) {
    size_t listed = 0;
    bool running = false;
    for_each_listed_pid("/proc/thread-self/children", [&](pid_t pid) {
      listed++;
      char path[64];
      proc_path(path, "/proc/", pid, "/stat");
      char state = read_stat(path).state;
      running = state != 0 && state != 'Z' && state != 'X';
      return !running;
    });
    if (running) return true;
    if (listed == checked) return false;
    checked = listed;
  }
}

// Where the pids of a program's namespace go on from, so that the program has the runner's own
// pid, unique on the machine as it is without a namespace. Otherwise it is pid 3 in every
// namespace, and valgrind names its files in /tmp after its pid: two runners' counts would meet
// there, and what a killed one left would fail the next. The kernel's ns_last_pid speaks for the
// namespace of whoever writes it, so the runner opens it and the init writes the number.
struct NamespacePids {
  int last_pid_fd = -1;  // none where it cannot be opened, or for a runner pid below 3
  char last_pid[16] = {};
  size_t length = 0;
};

// ns_last_pid opened, with the runner's pid less 2 to write there: the starter, forked next, is
// then the pid before the runner's, and the program it forks has the runner's.
NamespacePids namespace_pids() {
  NamespacePids pids;
  pid_t runner = getpid();
  if (runner < 3) return pids;
  pids.last_pid_fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  std::string number = std::to_string(runner - 2);
  pids.length = number.copy(pids.last_pid, sizeof pids.last_pid - 1);
  return pids;
}

// What the init of a program's PID namespace is given.
struct InitPlan {
  ChildPlan *program;
  int report_fd, started_fd;
  int starter_report_fd;  // the read end of the starter's report pipe, which never blocks
  NamespacePids pids;
};

// The first process of the program's PID namespace. It shares the runner's memory, so no copy
// is made, but not its C library state: on a stack of its own, it makes system calls only, and
// none that fails in the normal course, as errno is the runner's. It dies with the runner,
// starts the starter, which starts the program (the runner waits meanwhile, till started_fd
// closes, as the starter's start uses the runner's memory too), reaps the starter and the orphans
// of the run while it runs, and writes to report_fd how the program ended (as the starter told
// it, or the starter's own end where it died untold) and whether anything of the run still ran
// then. Every process of the run descends from it, so one still running is a child of it or of a
// child. Its exit makes the kernel kill all that is left in the namespace. Its signals stay
// blocked: only SIGKILL and SIGSTOP from outside reach it, and the program, not being the
// namespace's init, keeps the default actions of every signal.
int run_namespace_init(void *argument) {
  const InitPlan &init = *static_cast<InitPlan *>(argument);
  ChildPlan &plan = *init.program;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || read_stat("/proc/self/stat").parent != plan.runner) {
    _exit(127);
  }
  plan.parent = 1;
  if (init.pids.last_pid_fd >= 0) {
    // Permitted wherever the namespace is: both take the same privilege.
    [[maybe_unused]] ssize_t written =
        write(init.pids.last_pid_fd, init.pids.last_pid, init.pids.length);
    close(init.pids.last_pid_fd);
  }
  ProgramEnd end;
  end.started_at = monotonic_now();
  pid_t starter = vfork();
  if (starter == 0) become_starter(plan);
  end.error = starter < 0 ? errno : plan.error;
  int report_fd = init.report_fd, starter_report_fd = init.starter_report_fd;
  close(plan.out_fd);
  close(plan.err_fd);
  close(plan.report_fd);
  close(init.started_fd);  // the runner goes on: plan and init are no longer read
  if (starter > 0) {
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
      reaped = wait4(-1, &status, __WALL, &usage);
    } while (reaped != starter && reaped > 0);
    ProgramEnd told;
    if (end.error == 0 && read(starter_report_fd, &told, sizeof told) == sizeof told) {
      end = told;
    } else {
      end.status = status;
      end.usage = usage;
      end.reaped_at = monotonic_now();
    }
    end.left = any_child_running();
  }
  ssize_t written = write(report_fd, &end, sizeof end);
  _exit(written == sizeof end ? 0 : 127);
}

// The stack of the namespace's init. One init at a time: each is reaped, or killed, before the
// next starts.
alignas(64) char init_stack[256 * 1024];

// Starts entry(argument) as the init of a new PID namespace, sharing the runner's memory;
// returns its pid or -1 with errno set.
pid_t start_namespace_init(int (*entry)(void *), void *argument) {
  return clone(entry, init_stack + sizeof init_stack, CLONE_VM | CLONE_NEWPID | SIGCHLD, argument);
}

// Starts the child, which starts the starter, which starts the program and writes to the report
// pipe how it ended; returns the child's pid or -errno. In a namespace the child is the init of
// a PID namespace of its own, which starts the starter, reaps it and reports; otherwise the child
// is the starter. vfork, unlike posix_spawn, lets the child ask for the parent-death signal
// before it becomes the starter.
pid_t start_child(const std::vector<std::string> &argv, Surroundings surroundings, const Pipe &out,
                  const Pipe &err, const Pipe &report, bool in_namespace) {
  ChildPlan plan;
  bool search_path =
      surroundings == Surroundings::inherited && argv[0].find('/') == std::string::npos;
  plan.argv = {const_cast<char *>(ZEL_STARTER), const_cast<char *>(search_path ? "search" : "path")};
  for (const std::string &arg : argv) plan.argv.push_back(const_cast<char *>(arg.c_str()));
  plan.argv.push_back(nullptr);
  if (surroundings == Surroundings::clean) {
    plan.envp = empty_environment;
    plan.folder = "/";
  }
  plan.out_fd = out.write_end;
  plan.err_fd = err.write_end;
  plan.report_fd = report.write_end;
  plan.runner = getpid();
  plan.parent = plan.runner;
  if (in_namespace) {
    Pipe started = make_pipe(), starter_report = make_pipe(O_NONBLOCK);
    if (started.read_end < 0 || starter_report.read_end < 0) return -errno;
    plan.report_fd = starter_report.write_end;
    InitPlan init_plan{&plan, report.write_end, started.write_end, starter_report.read_end,
                       namespace_pids()};
    pid_t init = start_namespace_init(run_namespace_init, &init_plan);
    int error = errno;
    close(started.write_end);
    if (init_plan.pids.last_pid_fd >= 0) close(init_plan.pids.last_pid_fd);
    char byte;
    while (init > 0 && read(started.read_end, &byte, 1) < 0 && errno == EINTR) {
    }
    for (int fd : {started.read_end, starter_report.read_end, starter_report.write_end}) close(fd);
    return init < 0 ? -error : init;
  }
  pid_t pid = vfork();
  if (pid == 0) become_starter(plan);
  if (pid < 0) return -errno;
  if (plan.error != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -plan.error;
  }
  return pid;
}

// Returns false when some of the data did not fit.
bool append_capped(std::string &sink, const char *data, size_t size) {
  size_t room = capture_limit - std::min(sink.size(), capture_limit);
  sink.append(data, std::min(size, room));
  return size <= room;
}

// Reads the program's output while waiting for its end. A pidfd wakes the wait the moment the
// child exits, and the init's report arrives the moment it reaped the program, so no polling
// interval adds to the measured time.
class ChildWatch {
 public:
  ChildWatch(pid_t pid, int out_fd, int err_fd, int report_fd)
      : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
    fds_[0] = {out_fd, POLLIN, 0};
    fds_[1] = {err_fd, POLLIN, 0};
    fds_[2] = {pidfd_, POLLIN, 0};
    fds_[3] = {report_fd, POLLIN, 0};
  }
  ~ChildWatch() {
    for (pollfd &entry : fds_) {
      if (entry.fd >= 0) close(entry.fd);
    }
  }

  // Returns false when the deadline passed before the program ended: reaped by the runner, or
  // reported by its init, or its init gone without a word. Output a lingering descendant still
  // holds open does not delay the end.
  bool wait_for_end(Clock::time_point deadline, Measurement &measurement, ProgramEnd &end) {
    return wait(deadline, measurement, end, ended_);
  }

  // Returns false when the deadline passed before the child was reaped.
  bool wait_for_reap(Clock::time_point deadline, Measurement &measurement, ProgramEnd &end) {
    return wait(deadline, measurement, end, reaped_);
  }

  // Reads what the pipes still hold; called once every writer is gone, so it never waits.
  void drain(Measurement &measurement) {
    while (fds_[0].fd >= 0 || fds_[1].fd >= 0) {
      int ready = poll(fds_, 2, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      read_ready(measurement);
    }
  }

 private:
  bool wait(Clock::time_point deadline, Measurement &measurement, ProgramEnd &end,
            const bool &done) {
    while (!done) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      int timeout_ms = pidfd_ >= 0 ? static_cast<int>(left) : 1;
      if (poll(fds_, 4, timeout_ms) < 0) {
        if (errno != EINTR) return false;
        continue;  // the events are stale
      }
      read_ready(measurement);
      if (fds_[3].revents != 0) read_report(end);
      int status = 0;
      rusage usage{};
      if (!reaped_ && wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        reaped_ = true;
        read_report(end);  // an init's report, when it wrote one before it went
        if (!ended_) {
          end.status = status;
          end.usage = usage;
          end.reaped_at = monotonic_now();
          ended_ = true;
        }
      }
    }
    return true;
  }

  void read_ready(Measurement &measurement) {
    std::string *sinks[2] = {&measurement.out, &measurement.err};
    for (int i = 0; i < 2; i++) {
      if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds_[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        bool whole = append_capped(*sinks[i], chunk, static_cast<size_t>(n));
        if (i == 0 && !whole) measurement.out_cut = true;
      } else if (n == 0 || errno != EINTR) {
        close(fds_[i].fd);
        fds_[i].fd = -1;
      }
    }
  }

  // Takes the init's report, written at once; its pipe is then done with. Never waits: called
  // when the pipe is readable or its one writer, the init, is gone.
  void read_report(ProgramEnd &end) {
    if (fds_[3].fd < 0) return;
    ProgramEnd report;
    ssize_t n;
    while ((n = read(fds_[3].fd, &report, sizeof report)) < 0 && errno == EINTR) {
    }
    close(fds_[3].fd);
    fds_[3].fd = -1;
    if (n == sizeof report) {
      end = report;
      ended_ = true;
    }
  }

  pid_t pid_;
  int pidfd_;
  pollfd fds_[4];
  bool ended_ = false, reaped_ = false;
};

// Writes "<prefix><number><suffix>" into text (at least 64 bytes with the prefix and suffix
// given here); async-signal-safe.
void proc_path(char *text, const char *prefix, pid_t number, const char *suffix) {
  size_t length = strlen(prefix);
  memcpy(text, prefix, length);
  char digits[16];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) text[length++] = digits[--count];
  memcpy(text + length, suffix, strlen(suffix) + 1);
}

// Reads the pids of a /proc children list ("12 345 ") into pids; returns how many. A list longer
// than the buffer is cut; callers repeat. Async-signal-safe.
size_t read_pids(const char *path, pid_t *pids, size_t capacity) {
  char text[8192];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t size = 0;
  ssize_t n = 0;
  while (size < sizeof text && (n = read(fd, text + size, sizeof text - size)) > 0) size += n;
  close(fd);
  size_t count = 0;
  pid_t pid = 0;
  for (size_t i = 0; i < size && count < capacity; i++) {
    if (text[i] >= '0' && text[i] <= '9') {
      pid = pid * 10 + (text[i] - '0');
    } else {
      if (pid > 0) pids[count++] = pid;
      pid = 0;
    }
  }
  return count;
}

// Calls act(pid) for each child of the runner, which is single-threaded.
template <typename Act>
void for_each_child(Act act) {
  for_each_listed_pid("/proc/thread-self/children", [&](pid_t pid) {
    act(pid);
    return true;
  });
}

// The parent's pid from /proc/<pid>/stat, or 0.
pid_t parent_of(pid_t pid) {
  char path[64];
  proc_path(path, "/proc/", pid, "/stat");
  return read_stat(path).parent;
}

// Appends the children of every thread of pid to pids; returns how many.
size_t children_of(pid_t pid, pid_t *pids, size_t capacity) {
  char path[64];
  proc_path(path, "/proc/", pid, "/task");
  int tasks = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return 0;
  size_t count = 0;
  alignas(8) char entries[4096];
  for (long n; (n = syscall(SYS_getdents64, tasks, entries, sizeof entries)) > 0;) {
    for (long offset = 0; offset < n;) {
      const char *entry = entries + offset;
      unsigned short length;
      memcpy(&length, entry + 16, sizeof length);  // d_reclen, after d_ino and d_off
      const char *name = entry + 19;               // d_name, after d_type
      offset += length;
      pid_t thread = 0;
      for (const char *c = name; *c >= '0' && *c <= '9'; c++) thread = thread * 10 + (*c - '0');
      if (thread <= 0) continue;
      char list[96];
      proc_path(list, "/proc/", pid, "/task/");
      proc_path(list + strlen(list), "", thread, "/children");
      count += read_pids(list, pids + count, capacity - count);
    }
  }
  close(tasks);
  return count;
}

// Sends the signal to every process the run started, parents before their children, through
// the /proc children lists rather than the program's process group, which it can leave. Each
// pid is signalled through a pidfd opened before its parent is checked, so a pid that was reused
// meanwhile by a process outside the tree is left alone. A tree larger than the buffer is
// covered in part. Async-signal-safe.
void signal_descendants(int signal_number) {
  constexpr size_t capacity = 2048;
  pid_t pending[capacity], parents[capacity];
  size_t count = read_pids("/proc/thread-self/children", pending, capacity);
  for (size_t i = 0; i < count; i++) parents[i] = getpid();
  while (count > 0) {
    count--;
    pid_t pid = pending[count], parent = parents[count];
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    if (parent_of(pid) == parent) {
      syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0);
      size_t found = children_of(pid, pending + count, capacity - count);
      for (size_t i = count; i < count + found; i++) parents[i] = pid;
      count += found;
    }
    close(pidfd);
  }
}

double seconds_since(const timespec &start) {
  return seconds_between(start, monotonic_now());
}

// Kills what a run left behind: each child of the runner, then the children of those, which
// come back to the runner as their subreaper when their parents die, generation by generation
// until the runner has no child left, whatever process group or session each had moved to. A
// child's pid cannot be reused before the runner reaps it, so no kill reaches a stranger.
// Finished ones are only reaped; as a child hands its children on before it finishes, the list
// is read again after a reap, till a reading finds none to reap or kill. Gives up on processes still there after
// reap_limit_s (stuck in the kernel). Returns true when any was still running.
// Async-signal-safe.
bool clear_leftovers() {
  const timespec started = monotonic_now();
  bool left = false;
  for (;;) {
    bool reaped = false, found = false;
    for_each_child([&](pid_t child) {
      pid_t waited = waitpid(child, nullptr, WNOHANG);
      reaped = reaped || waited > 0;
      if (waited != 0) return;
      found = true;
      kill(child, SIGKILL);
    });
    if (!reaped && !found) return left;
    left = left || found;
    if (seconds_since(started) > reap_limit_s) return left;
    if (found) {
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
}

void become_subreaper() {
  static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)done;
}

std::atomic<bool> runner_stopped{false};

void stop_with_runner(int) {
  int saved_errno = errno;
  runner_stopped = true;
  if (program_running) signal_descendants(SIGSTOP);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // returns once the runner is continued
  signal(SIGTSTP, stop_with_runner);
  if (program_running) signal_descendants(SIGCONT);
  errno = saved_errno;
}

// Also after a SIGSTOP, which the runner cannot catch: the program ran on unwatched meanwhile.
void continue_with_runner(int) {
  int saved_errno = errno;
  runner_stopped = true;
  if (program_running) signal_descendants(SIGCONT);
  errno = saved_errno;
}

// Starts the program as the running one, with signals blocked meanwhile so the handlers of
// interruption and job control see it from its first moment on.
pid_t start_running(const std::vector<std::string> &argv, Surroundings surroundings,
                    const Pipe &out, const Pipe &err, const Pipe &report, bool in_namespace) {
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  pid_t pid = start_child(argv, surroundings, out, err, report, in_namespace);
  program_running = pid > 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return pid;
}

// A crash or a failing exit says more than the processes left behind, which are killed anyway.
Outcome outcome_of(bool exited, int status, bool left_processes, int &code) {
  if (!exited) return Outcome::timeout;
  if (WIFSIGNALED(status)) {
    code = WTERMSIG(status);
    return Outcome::signal;
  }
  code = WEXITSTATUS(status);
  if (code != 0) return Outcome::exit_status;
  return left_processes ? Outcome::left_processes : Outcome::ok;
}

}  // namespace

void kill_running_program() {
  clear_leftovers();
}

void pass_stops_to_running_program() {
  signal(SIGTSTP, stop_with_runner);
  signal(SIGCONT, continue_with_runner);
}

// The address sanitizer's runtime cannot follow a child that shares the runner's memory but is no
// thread: its shadow memory and its stacks are the runner's. Such builds run as where namespaces
// are forbidden.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
constexpr bool sanitized_build = __has_feature(address_sanitizer);
#else
constexpr bool sanitized_build = false;
#endif

bool pid_namespaces_permitted() {
  // Tried in a child of its own, which may die of the attempt: valgrind, for one, gives up on
  // a clone that shares memory but is no thread.
  static const bool permitted = [] {
    if (sanitized_build) return false;
    pid_t tester = fork();
    if (tester == 0) {
      int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null < 0 || dup2(null, 2) < 0) _exit(1);
      pid_t init = start_namespace_init([](void *) { return 0; }, nullptr);
      _exit(init > 0 && waitpid(init, nullptr, 0) == init ? 0 : 1);
    }
    int status = 0;
    while (tester > 0 && waitpid(tester, &status, 0) < 0 && errno == EINTR) {
    }
    return tester > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return permitted;
}

Measurement spawn_and_wait(const std::vector<std::string> &argv, double timeout_s,
                           Surroundings surroundings, PidNamespace pid_namespace) {
  Measurement measurement;
  Pipe out = make_pipe(), err = make_pipe();
  bool in_namespace = pid_namespace == PidNamespace::where_permitted && pid_namespaces_permitted();
  Pipe report = make_pipe();
  auto close_ends = [&](bool read_ends, bool write_ends) {
    for (const Pipe &pipe : {out, err, report}) {
      if (read_ends && pipe.read_end >= 0) close(pipe.read_end);
      if (write_ends && pipe.write_end >= 0) close(pipe.write_end);
    }
  };
  if (out.read_end < 0 || err.read_end < 0 || report.read_end < 0) {
    measurement.outcome = Outcome::spawn_failed;
    measurement.code = errno;
    close_ends(true, true);
    return measurement;
  }
  become_subreaper();
  runner_stopped = false;
  auto started = Clock::now();
  ProgramEnd end;
  end.started_at = monotonic_now();
  pid_t pid = start_running(argv, surroundings, out, err, report, in_namespace);
  close_ends(pid < 0, true);
  if (pid < 0) end.error = -pid;
  if (pid > 0) {
    auto deadline = started + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(timeout_s));
    auto reap_limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(reap_limit_s));
    ChildWatch watch(pid, out.read_end, err.read_end, report.read_end);
    bool exited = watch.wait_for_end(deadline, measurement, end);
    if (!exited) {
      // The pid stays the child's until it is reaped, whatever group it moved to; an init's
      // death kills all of its namespace.
      kill(pid, SIGKILL);
      watch.wait_for_end(Clock::now() + reap_limit, measurement, end);
      end.reaped_at = monotonic_now();
    }
    watch.wait_for_reap(Clock::now() + reap_limit, measurement, end);
    end.left = clear_leftovers() || end.left;
    watch.drain(measurement);
    measurement.outcome = outcome_of(exited, end.status, end.left, measurement.code);
  }
  program_running = false;
  if (end.error != 0) {
    measurement.outcome = Outcome::spawn_failed;
    measurement.code = end.error;
    return measurement;
  }
  if (measurement.out_cut) {
    measurement.err += "[zelbench] stdout passed " + std::to_string(capture_limit) +
                       " bytes and was cut there; a cut output is never correct\n";
  }
  measurement.runner_stopped = runner_stopped;
  measurement.wall_s = seconds_between(end.started_at, end.reaped_at);
  measurement.user_s = seconds(end.usage.ru_utime);
  measurement.system_s = seconds(end.usage.ru_stime);
  measurement.peak_kib = end.usage.ru_maxrss;
  return measurement;
}

Outcome classify(const Measurement &measurement, const std::string &expected_line) {
  if (measurement.outcome != Outcome::ok) return measurement.outcome;
  if (measurement.out_cut || measurement.out != expected_line + "\n") return Outcome::wrong_output;
  if (!measurement.err.empty()) return Outcome::stderr_output;
  return Outcome::ok;
}

Measurement run_program(const std::string &executable, const std::string &expected_line,
                        double timeout_s) {
  Measurement measurement = spawn_and_wait({executable}, timeout_s);
  measurement.outcome = classify(measurement, expected_line);
  return measurement;
}

}  // namespace zel
