// A scratch folder for one test.
#pragma once

#include <filesystem>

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

}  // namespace zel::test
