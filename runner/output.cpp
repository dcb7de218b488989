#include "output.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "options.h"

namespace zel {
namespace {

std::string temporary_beside(const std::string &path) {
  return path + ".tmp" + std::to_string(getpid());
}

}  // namespace

void prepare_output_folder(const std::string &folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw InputError("cannot create output folder " + folder + ": " + error.message());
  std::string probe = temporary_beside(folder + "/.zelbench-probe");
  std::FILE *file = std::fopen(probe.c_str(), "w");
  if (!file) throw InputError("output folder " + folder + " is not writable");
  std::fclose(file);
  std::remove(probe.c_str());
}

void write_whole_file(const std::string &path, const std::string &contents) {
  std::string temporary = temporary_beside(path);
  std::FILE *file = std::fopen(temporary.c_str(), "w");
  bool written = file && std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  if (file) written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace zel
