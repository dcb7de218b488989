// A fresh, empty folder of the running test's own, under GoogleTest's temporary folder, removed
// when the test's process ends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// The folders a process made, removed at its exit by the process that made them, not by a child
// forked from it (a death test), which exits while its parent still uses them.
struct ScratchFolders {
  pid_t maker = getpid();
  std::vector<std::string> made;

  ~ScratchFolders() {
    if (getpid() != maker) return;
    std::error_code ignored;
    for (const std::string &folder : made) std::filesystem::remove_all(folder, ignored);
  }
};

inline std::string scratch_folder() {
  static ScratchFolders folders;
  std::string folder = testing::TempDir() + "runner_counts_" + std::to_string(getpid()) + "_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  folders.made.push_back(folder);
  return folder;
}

}  // namespace zel::test
