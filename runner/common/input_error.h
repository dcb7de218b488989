// The error of bad input: the command line, the manifest, a baseline, an output folder.
#pragma once

#include <stdexcept>

namespace zel {

// A problem with the command line or another input; main prints it as one line and exits 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zel
