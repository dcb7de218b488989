// Runs a program as a child process for the tests and collects what it did.
#pragma once

#include <string>
#include <vector>

namespace zel::test {

struct ChildOptions {
  std::vector<std::string> argv;         // argv[0] is the program's path, or a name to find in PATH
  unsigned long address_space = 0;       // RLIMIT_AS in bytes for the child; 0 leaves it alone
  bool close_stdout = false;             // start the child with descriptor 1 closed
  std::vector<std::string> extra_env{};  // NAME=value entries added to the environment
};

struct ChildResult {
  std::string out;       // everything written to stdout
  std::string err;       // everything written to stderr
  int exit_status = -1;  // the exit status, or -1 when a signal ended the child
  int signal = 0;        // the signal that ended the child, or 0
};

// Runs the child to its end. Throws std::runtime_error when the child cannot be started or its
// output cannot be read; in the second case the child is killed and reaped first.
ChildResult run_child(const ChildOptions &options);

}  // namespace zel::test
