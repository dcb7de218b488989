// Scratch folders for tests.
#pragma once

#include <filesystem>
#include <string>

namespace zel::test {

// A fresh, empty folder under the system's temporary folder, removed with everything in it when
// this object goes.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::filesystem::path path;
};

// This test program's scratch folder, removed when it ends.
inline std::string temporary_folder() {
  static const TempFolder folder;
  return folder.path.string();
}

}  // namespace zel::test
