// A fresh, empty folder of the running test's own, under GoogleTest's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace zel::test {

inline std::string scratch_folder() {
  std::string folder = testing::TempDir() + "runner_counts_" + std::to_string(getpid()) + "_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace zel::test
