// A program chosen for a run, with where its executable is.
#pragma once

#include <string>

#include "manifest.h"
#include "side.h"

namespace zel {

// A selected program and where its executable is; a program that is not built is never run.
struct Target {
  Program program;
  std::string executable;
  bool built = false;
  bool added = false;  // not selected, but the reference a selected build is compared with
  Side side = Side::current;  // with --against, each program is a target on either side
};

}  // namespace zel
