/*
 * Runs a program in a forked child and returns what it wrote to standard output and standard
 * error, with its exit status or terminating signal. The parent reads both pipes together and
 * waits for the child only afterwards, so a child with much output cannot block on a full pipe. A
 * failed exec shows up as exit status 127.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

extern char **environ;

namespace zel::test {
namespace {

[[noreturn]] void exec_child(const ChildOptions &options, int out_fd, int err_fd) {
  if (options.close_stdout) {
    close(1);
  } else {
    // The duplicate lacks close-on-exec and so survives execvp, while the pipe's original
    // descriptors close there.
    dup2(out_fd, 1);
  }
  dup2(err_fd, 2);
  if (options.address_space != 0) {
    rlimit limit{options.address_space, options.address_space};
    setrlimit(RLIMIT_AS, &limit);
  }
  // putenv keeps the pointer, so the strings must live until execvp; options outlasts it.
  for (const std::string &entry : options.extra_env) putenv(const_cast<char *>(entry.c_str()));
  std::vector<char *> argv;
  for (const std::string &arg : options.argv) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Unlike exit, this skips the exit handlers and stdio buffers copied from the parent.
  _exit(127);
}

// Reads both pipes until the child has closed them; returns 0, or the errno of a failed poll,
// in which case the pipes still open are closed.
int drain(int out_fd, int err_fd, ChildResult &result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      for (const pollfd &entry : fds) {
        if (entry.fd >= 0) close(entry.fd);
      }
      return error;
    }
    for (int i = 0; i < 2; i++) {
      // A hang-up also sets revents; read then returns 0 and the pipe is closed below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can be read on alone.
        fds[i].fd = -1;
        open_count--;
      }
    }
  }
  return 0;
}

}  // namespace

ChildResult run_child(const ChildOptions &options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_child(options, out_pipe[1], err_pipe[1]);
  // While the parent held a write end, drain would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ChildResult result;
  int poll_error = drain(out_pipe[0], err_pipe[0], result);
  // Without the kill, waitpid could block on a child that is still running.
  if (poll_error != 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (poll_error != 0) {
    throw std::system_error(poll_error, std::generic_category(), "poll on the child's output");
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace zel::test
