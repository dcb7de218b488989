// How a program ended, as the process that started and reaped it tells it over a pipe: the
// starter to the runner or to the init of the run's PID namespace, and that init to the runner.
#pragma once

#include <sys/resource.h>

#include <ctime>

namespace zel {

struct ProgramEnd {
  int error = 0;   // the errno of a program that could not start
  int status = 0;  // as wait4 gives it
  rusage usage{};  // the program's own, from wait4
  timespec started_at{}, reaped_at{};  // monotonic clock: just before the program's fork; its reap
  bool left = false;  // other processes of the run still ran when it was reaped
};

// The descriptor the starter writes its ProgramEnd to.
constexpr int starter_report_fd = 3;

}  // namespace zel
