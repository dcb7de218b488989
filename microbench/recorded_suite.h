// What the studies judge recordings against: the manifest's programs, each as a selected program,
// built, with no executable (a recording's runs stand in for running it), and the mode table beside
// it.
#pragma once

#include <string>
#include <vector>

#include "manifest.h"
#include "selected_program.h"

namespace zel {

struct RecordedSuite {
  ModeTable modes;
  std::vector<SelectedProgram> selection;
};

inline RecordedSuite read_recorded_suite(const std::string &manifest) {
  RecordedSuite suite{read_mode_table(mode_table_beside(manifest)), {}};
  for (const Program &program : read_manifest(manifest, suite.modes)) {
    suite.selection.push_back({program, "", true});
  }
  return suite;
}

}  // namespace zel
