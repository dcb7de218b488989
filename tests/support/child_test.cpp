// The tests' child-process helper when poll fails: an interrupted poll is retried, any other
// failure ends the run with an error instead of polling again forever. poll is wrapped at link
// time so that the next few calls fail as a case asks.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "support/child.h"

namespace {

int failures_left = 0;
int failure_errno = 0;

}  // namespace

extern "C" int __real_poll(pollfd *fds, nfds_t count, int timeout);

extern "C" int __wrap_poll(pollfd *fds, nfds_t count, int timeout) {
  if (failures_left > 0) {
    failures_left--;
    errno = failure_errno;
    return -1;
  }
  return __real_poll(fds, count, timeout);
}

namespace {

using zel::test::ChildOptions;
using zel::test::ChildResult;
using zel::test::run_child;

TEST(ChildHelper, RetriesAnInterruptedPollAndGivesUpOnAnyOtherFailure) {
  struct Case {
    const char *name;
    int failures;
    int error;
    bool throws;
  };
  const Case cases[] = {
      {"no failure", 0, 0, false},
      {"interrupted three times", 3, EINTR, false},
      {"out of memory", 1, ENOMEM, true},
      {"bad argument", 1, EINVAL, true},
  };
  ChildOptions options;
  options.argv = {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    failures_left = c.failures;
    failure_errno = c.error;
    if (c.throws) {
      EXPECT_THROW(run_child(options), std::runtime_error);
    } else {
      ChildResult result = run_child(options);
      EXPECT_EQ(result.out, "out\n");
      EXPECT_EQ(result.err, "err\n");
      EXPECT_EQ(result.exit_status, 3);
    }
    EXPECT_EQ(failures_left, 0);
    // Every child was reaped, also the one whose output could not be read.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
