// The manifest's programs as parameters of test suites, where their executables are, and the
// suite's mode table.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "manifest.h"

namespace zel {
inline void PrintTo(const Program &program, std::ostream *out) {
  *out << program.name;
}
}  // namespace zel

namespace zel::test {

// The suite's mode table, read once.
inline const ModeTable &suite_modes() {
  static const ModeTable modes = read_mode_table(ZEL_MODE_TABLE);
  return modes;
}

inline std::string program_path(const std::string &name) {
  return std::string(ZEL_BIN_DIR) + "/" + name;
}

// The manifest's programs whose mode is one of modes, in manifest order.
inline std::vector<Program> programs_in_modes(std::initializer_list<std::string> modes) {
  std::vector<Program> selected;
  for (const Program &program : read_manifest(ZEL_MANIFEST, suite_modes())) {
    for (const std::string &mode : modes) {
      if (program.mode == mode) selected.push_back(program);
    }
  }
  return selected;
}

// A test's name after its program: GoogleTest takes letters, digits and underscores only.
inline std::string program_test_name(const testing::TestParamInfo<Program> &info) {
  std::string name = info.param.name;
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace zel::test
