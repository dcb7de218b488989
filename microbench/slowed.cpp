// A program made slower by a known amount of work: it spins a number of work units, then becomes
// the real program with its own arguments (argv[0] kept), so that what the program prints and its
// exit status are the real program's. Both come from the file beside it named after it with
// ".slowed" added: the number of units on the first line, the real program on the second, taken
// from this program's folder unless it is an absolute path. tools/known-change.sh writes that file
// and calibrates the units; nothing outside it (no environment, no shell) decides what runs.
// It is linked statically and reads with plain system calls, so that what it adds besides the spin
// (its own start and the exec) stays small.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(int status, const std::string &line) {
  std::fprintf(stderr, "slowed: %s\n", line.c_str());
  std::exit(status);
}

std::string own_path() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || length == sizeof path) {
    fail(2, std::string("cannot find its own path: ") + std::strerror(errno));
  }
  return std::string(path, length);
}

// The file's first two lines; whatever follows them is not read.
std::string head_of(const std::string &file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(2, "cannot read " + file + ": " + std::strerror(errno));
  std::string text;
  char buffer[512];
  ssize_t got;
  while (std::count(text.begin(), text.end(), '\n') < 2 &&
         (got = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, got);
  }
  close(fd);
  return text;
}

struct Slowing {
  std::uint64_t units = 0;
  std::string program;
};

Slowing read_slowing(const std::string &self) {
  const std::string file = self + ".slowed";
  const std::string text = head_of(file);
  const std::size_t first_end = text.find('\n');
  const std::string units_line = text.substr(0, first_end);
  const std::string rest = first_end == std::string::npos ? "" : text.substr(first_end + 1);
  const std::string program_line = rest.substr(0, rest.find('\n'));
  Slowing slowing;
  const char *end = units_line.data() + units_line.size();
  auto [stop, error] = std::from_chars(units_line.data(), end, slowing.units);
  if (units_line.empty() || error != std::errc() || stop != end) {
    fail(2, file + ": the first line is not a number of work units");
  }
  if (program_line.empty()) fail(2, file + ": the second line names no program");
  slowing.program = program_line.front() == '/'
                        ? program_line
                        : self.substr(0, self.rfind('/') + 1) + program_line;
  return slowing;
}

// One unit is one step of a multiplicative congruential chain; the empty asm takes each step's
// value as input, so the compiler can neither fold the chain nor drop a step.
void spin(std::uint64_t units) {
  std::uint64_t state = units | 1;
  for (std::uint64_t i = 0; i < units; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    __asm__ volatile("" : "+r"(state));
  }
}

}  // namespace

int main(int, char **argv) {
  const Slowing slowing = read_slowing(own_path());
  spin(slowing.units);
  execv(slowing.program.c_str(), argv);
  fail(127, "cannot run " + slowing.program + ": " + std::strerror(errno));
}
