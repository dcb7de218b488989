#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>

extern char **environ;

namespace zel {
namespace {

using Clock = std::chrono::steady_clock;

// The process group of the program running now, or 0; the signal handlers read it.
std::atomic<int> running_group{0};

double seconds(const timeval &time) {
  return time.tv_sec + time.tv_usec / 1e6;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  return Pipe{fds[0], fds[1]};
}

// Starts the child with stdin from /dev/null, stdout and stderr into the pipes, in a new process
// group of its own and with default signal handling. Returns the pid or -errno.
pid_t start_child(const std::vector<std::string> &argv, bool search_path, const Pipe &out,
                  const Pipe &err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int error = search_path ? posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                          : posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -error;
}

void append_capped(std::string &sink, const char *data, size_t size) {
  if (sink.size() < capture_limit) sink.append(data, std::min(size, capture_limit - sink.size()));
}

// Reads the program's output while waiting for its exit. A pidfd wakes the wait the moment the
// program exits, so no polling interval adds to the measured time.
class ChildWatch {
 public:
  ChildWatch(pid_t pid, int out_fd, int err_fd)
      : pid_(pid), pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
    fds_[0] = {out_fd, POLLIN, 0};
    fds_[1] = {err_fd, POLLIN, 0};
    fds_[2] = {pidfd_, POLLIN, 0};
  }
  ~ChildWatch() {
    for (pollfd &entry : fds_) {
      if (entry.fd >= 0) close(entry.fd);
    }
  }

  // Returns false when the deadline passed first. Output a lingering descendant still holds
  // open does not delay the end.
  bool wait_for_exit(Clock::time_point deadline, Measurement &measurement, int &status,
                     rusage &usage, Clock::time_point &reaped_at) {
    while (!reaped_) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      int timeout_ms = pidfd_ >= 0 ? static_cast<int>(left) : 1;
      if (poll(fds_, 3, timeout_ms) < 0) {
        if (errno != EINTR) return false;
        continue;  // the events are stale
      }
      read_ready(measurement);
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        reaped_at = Clock::now();
        reaped_ = true;
      }
    }
    return true;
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
  void read_ready(Measurement &measurement) {
    std::string *sinks[2] = {&measurement.out, &measurement.err};
    for (int i = 0; i < 2; i++) {
      if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds_[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        append_capped(*sinks[i], chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds_[i].fd);
        fds_[i].fd = -1;
      }
    }
  }

  pid_t pid_;
  int pidfd_;
  pollfd fds_[3];
  bool reaped_ = false;
};

// Calls act(pid) for each child of the runner, which is single-threaded. Allocates nothing and
// makes only async-signal-safe calls. A list longer than the buffer is cut; callers repeat.
template <typename Act>
void for_each_child(Act act) {
  char text[8192];
  int fd = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t size = 0;
  ssize_t n = 0;
  while (size < sizeof text && (n = read(fd, text + size, sizeof text - size)) > 0) size += n;
  close(fd);
  pid_t pid = 0;
  for (size_t i = 0; i < size; i++) {
    if (text[i] >= '0' && text[i] <= '9') {
      pid = pid * 10 + (text[i] - '0');
    } else {
      if (pid > 0) act(pid);
      pid = 0;
    }
  }
}

// Kills what a run left behind: the rest of its process group, and the descendants that left
// the group, which come to the runner as their subreaper when their parents die. Finished ones
// are only reaped. Returns true when any was still running. Async-signal-safe.
bool clear_leftovers(pid_t group) {
  bool left = false;
  for (;;) {
    bool found = false;
    for_each_child([&](pid_t child) {
      if (waitpid(child, nullptr, WNOHANG) != 0) return;
      found = true;
      kill(child, SIGKILL);
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    });
    if (group > 0 && kill(-group, SIGKILL) == 0) {
      // Members whose parents are members too: they die with them and come back as children.
      found = true;
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
    if (!found) return left;
    left = true;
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
  if (int group = running_group; group > 0) kill(-group, SIGSTOP);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // returns once the runner is continued
  signal(SIGTSTP, stop_with_runner);
  if (int group = running_group; group > 0) kill(-group, SIGCONT);
  errno = saved_errno;
}

// Also after a SIGSTOP, which the runner cannot catch: the program ran on unwatched meanwhile.
void continue_with_runner(int) {
  int saved_errno = errno;
  runner_stopped = true;
  if (int group = running_group; group > 0) kill(-group, SIGCONT);
  errno = saved_errno;
}

// Starts the program as the running one, with signals blocked meanwhile so the handlers of
// interruption and job control see it from its first moment on.
pid_t start_running(const std::vector<std::string> &argv, bool search_path, const Pipe &out,
                    const Pipe &err) {
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  pid_t pid = start_child(argv, search_path, out, err);
  running_group = pid > 0 ? pid : 0;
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
  clear_leftovers(running_group);
}

void pass_stops_to_running_program() {
  signal(SIGTSTP, stop_with_runner);
  signal(SIGCONT, continue_with_runner);
}

Measurement spawn_and_wait(const std::vector<std::string> &argv, double timeout_s,
                           bool search_path) {
  Measurement measurement;
  Pipe out = make_pipe(), err = make_pipe();
  if (out.read_end < 0 || err.read_end < 0) {
    measurement.outcome = Outcome::spawn_failed;
    measurement.code = errno;
    for (int fd : {out.read_end, out.write_end, err.read_end, err.write_end}) {
      if (fd >= 0) close(fd);
    }
    return measurement;
  }
  become_subreaper();
  runner_stopped = false;
  auto started = Clock::now();
  pid_t pid = start_running(argv, search_path, out, err);
  close(out.write_end);
  close(err.write_end);
  if (pid < 0) {
    close(out.read_end);
    close(err.read_end);
    measurement.outcome = Outcome::spawn_failed;
    measurement.code = -pid;
    return measurement;
  }
  auto deadline = started + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(timeout_s));
  int status = 0;
  rusage usage{};
  auto reaped_at = started;
  ChildWatch watch(pid, out.read_end, err.read_end);
  bool exited = watch.wait_for_exit(deadline, measurement, status, usage, reaped_at);
  if (!exited) {
    kill(-pid, SIGKILL);
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    reaped_at = Clock::now();
  }
  bool left = clear_leftovers(pid);
  watch.drain(measurement);
  running_group = 0;
  measurement.runner_stopped = runner_stopped;
  measurement.outcome = outcome_of(exited, status, left, measurement.code);
  measurement.wall_s = std::chrono::duration<double>(reaped_at - started).count();
  measurement.user_s = seconds(usage.ru_utime);
  measurement.system_s = seconds(usage.ru_stime);
  measurement.peak_kib = usage.ru_maxrss;
  return measurement;
}

Outcome classify(const Measurement &measurement, const std::string &expected_line) {
  if (measurement.outcome != Outcome::ok) return measurement.outcome;
  if (measurement.out != expected_line + "\n") return Outcome::wrong_output;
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
