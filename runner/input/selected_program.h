// A program of the run's selection, with where its executable is.
#pragma once

#include <string>

#include "manifest.h"
#include "side.h"

namespace zel {

// A program of the selection (what the filters name, and the reference of each build among it)
// and where its executable is; a program that is not built is never run.
struct SelectedProgram {
  Program program;
  std::string executable;
  bool built = false;
  bool added = false;  // named by no filter: the reference a selected build is compared with
  Side side = Side::current;  // with --against, the selection holds each program once a side
};

}  // namespace zel
