// zelbench-starter, which the runner starts in its place to start each program: from an address
// space of its own, small and freshly made, so that the peak memory the kernel gives for the
// program is the program's own. A program exec'd from a process that shares the runner's memory
// (vfork, the init of a PID namespace) inherits that memory's peak as its own starting peak.
//
//   zelbench-starter path|search PROGRAM [ARGUMENT...]
//
// Starts PROGRAM (searched in PATH with "search") with the starter's own descriptors,
// environment, working folder and process group, dying with the starter (a parent-death
// signal), waits for it, and writes a ProgramEnd to descriptor 3. The runner has set everything
// else up before it started the starter.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "program_end.h"

namespace {

// Runs in the forked child: becomes the program, or writes why it could not to error_fd.
[[noreturn]] void become_program(pid_t starter, bool search, char **argv, int error_fd) {
  int error = 0;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != starter) _exit(127);
  if (search) {
    execvp(argv[0], argv);
  } else {
    execv(argv[0], argv);
  }
  error = errno;
  ssize_t written = write(error_fd, &error, sizeof error);
  _exit(written == sizeof error ? 127 : 126);
}

// The program's errno when it could not start, read once the child exec'd (the pipe's end closes
// with it) or gave up.
int start_error(int error_fd) {
  int error = 0;
  ssize_t n;
  while ((n = read(error_fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == sizeof error ? error : 0;
}

}  // namespace

int main(int argc, char **argv) {
  using zel::ProgramEnd;
  if (argc < 3 || fcntl(zel::starter_report_fd, F_SETFD, FD_CLOEXEC) != 0) return 127;
  bool search = std::strcmp(argv[1], "search") == 0;
  int error_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return 127;
  ProgramEnd end;
  pid_t starter = getpid();
  clock_gettime(CLOCK_MONOTONIC, &end.started_at);
  pid_t program = fork();
  if (program == 0) become_program(starter, search, argv + 2, error_pipe[1]);
  close(error_pipe[1]);
  // The program's output is its own: the pipes close when it and all it started are done.
  for (int fd = 0; fd < 3; fd++) close(fd);
  end.error = program < 0 ? errno : start_error(error_pipe[0]);
  if (program > 0) {
    while (wait4(program, &end.status, 0, &end.usage) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end.reaped_at);
  }
  ssize_t written = write(zel::starter_report_fd, &end, sizeof end);
  return written == sizeof end ? 0 : 127;
}
