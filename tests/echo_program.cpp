// A stand-in for a suite program in the tools' tests: it prints each of its arguments (its name
// first) on a line of its own and then the line of the library file it finds through its own
// folder, ../lib/platform.txt, as the reference programs find their runtime; it writes one line
// to stderr and exits with its number of arguments. Without the library file it fails as a program
// the loader cannot start would.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::ifstream library(self.parent_path() / "../lib/platform.txt");
  std::string line;
  if (!std::getline(library, line)) {
    std::fprintf(stderr, "echo_program: no ../lib/platform.txt beside %s\n", self.c_str());
    return 127;
  }
  for (int i = 0; i < argc; ++i) std::printf("%s\n", argv[i]);
  std::printf("%s\n", line.c_str());
  std::fprintf(stderr, "echo_program: on stderr\n");
  return argc - 1;
}
