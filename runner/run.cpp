#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

extern char **environ;

namespace zel {
namespace {

using Clock = std::chrono::steady_clock;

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

// Waits for the child's exit and for both pipes to close, whichever comes last, or for the
// deadline. A pidfd wakes the wait the moment the child exits, so no polling interval adds to
// the measured time.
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

  // Returns false when the deadline passed first.
  bool wait(Clock::time_point deadline, Measurement &measurement, int &status, rusage &usage,
            Clock::time_point &reaped_at) {
    std::string *sinks[2] = {&measurement.out, &measurement.err};
    while (!reaped_ || fds_[0].fd >= 0 || fds_[1].fd >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      int timeout_ms = pidfd_ >= 0 || reaped_ ? static_cast<int>(left) : 1;
      if (poll(fds_, 3, timeout_ms) < 0 && errno != EINTR) return false;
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
      if (!reaped_ && wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        reaped_at = Clock::now();
        reaped_ = true;
        if (fds_[2].fd >= 0) close(fds_[2].fd);
        fds_[2].fd = -1;
      }
    }
    return true;
  }

  bool reaped() const { return reaped_; }

 private:
  pid_t pid_;
  int pidfd_;
  pollfd fds_[3];
  bool reaped_ = false;
};

}  // namespace

int running_process_group() {
  return running_group;
}

const char *outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok:
      return "ok";
    case Outcome::wrong_output:
      return "wrong output";
    case Outcome::stderr_output:
      return "stderr not empty";
    case Outcome::exit_status:
      return "exit";
    case Outcome::signal:
      return "killed by signal";
    case Outcome::timeout:
      return "timeout";
    case Outcome::spawn_failed:
      return "cannot start";
  }
  return "unknown";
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
  auto started = Clock::now();
  pid_t pid = start_child(argv, search_path, out, err);
  running_group = pid > 0 ? pid : 0;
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
  bool finished = watch.wait(deadline, measurement, status, usage, reaped_at);
  if (!finished) {
    kill(-pid, SIGKILL);
    if (!watch.reaped()) {
      while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      reaped_at = Clock::now();
    }
    measurement.outcome = Outcome::timeout;
  } else if (WIFSIGNALED(status)) {
    measurement.outcome = Outcome::signal;
    measurement.code = WTERMSIG(status);
  } else {
    measurement.code = WEXITSTATUS(status);
    measurement.outcome = measurement.code == 0 ? Outcome::ok : Outcome::exit_status;
  }
  running_group = 0;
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
