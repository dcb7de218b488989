/*
 * Creates a uniquely named folder on construction, throwing if that fails, and deletes its tree on
 * destruction.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zel::test {
namespace {

std::filesystem::path make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zel-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so pattern then holds the real folder's name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
  }
  return pattern;
}

}  // namespace

TempFolder::TempFolder() : path(make_folder()) {}

TempFolder::~TempFolder() {
  // Without this argument a failed removal would throw out of the destructor and end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace zel::test
