/*
 * Runs a program under cachegrind, checks its outcome first, and only then reads the instruction
 * total from the file cachegrind wrote. Each run writes its counts and log under the same two
 * names in the executor's scratch folder and removes them at the end, so runs of one executor must
 * follow one another.
 */
#include "cachegrind.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zel {
namespace {

// A file that cannot be opened gives an empty string, so a missing log does not hide the failure
// being reported.
std::string whole_file(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The end of valgrind's log, where it says why it stopped.
std::string log_tail(const std::string &path) {
  std::string log = whole_file(path);
  constexpr size_t kept = 2000;
  return log.size() > kept ? log.substr(log.size() - kept) : log;
}

}  // namespace

std::optional<std::uint64_t> read_cachegrind_summary(const std::string &path) {
  std::ifstream in(path);
  const std::string prefix = "summary: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::uint64_t total = 0;
    const char *first = line.data() + prefix.size(), *last = line.data() + line.size();
    auto [end, error] = std::from_chars(first, last, total);
    // The number must fill the rest of the line: "summary: 1200" gives 1200, while "summary: 1200
    // 35" gives nothing rather than a partial count.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return total;
  }
  return std::nullopt;
}

bool valgrind_available() {
  Measurement probe = spawn_and_wait({"valgrind", "--version"}, 30, true);
  return probe.outcome == Outcome::ok && probe.out.rfind("valgrind-", 0) == 0;
}

CachegrindExecutor::CachegrindExecutor(double timeout_s) : timeout_s_(timeout_s) {
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // folder's real name.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zelbench-counts-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot create a scratch folder in " +
                             std::filesystem::temp_directory_path().string());
  }
  scratch_ = pattern;
}

CachegrindExecutor::~CachegrindExecutor() {
  // With an error code, a folder that cannot be removed does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

Measurement CachegrindExecutor::run(const Target &target) {
  const std::string counts = scratch_ + "/counts", log = scratch_ + "/log";
  Measurement measurement =
      spawn_and_wait({"env", "-i", "--chdir=/", "valgrind", "--tool=cachegrind", "--cache-sim=no",
                      "--cachegrind-out-file=" + counts, "--log-file=" + log, target.executable},
                     timeout_s_, true);
  measurement.outcome = classify(measurement, target.program.expected);
  if (measurement.outcome == Outcome::ok) {
    measurement.instructions = read_cachegrind_summary(counts);
    // A run that passed its output check but left no readable count becomes a failure, so an ok
    // outcome here comes with a count.
    if (!measurement.instructions) {
      measurement.outcome = Outcome::stderr_output;
      measurement.err = "cachegrind wrote no count; its log ends: " + log_tail(log);
    }
  } else {
    measurement.err += "\n[valgrind's log] " + log_tail(log);
  }
  std::filesystem::remove(counts);
  std::filesystem::remove(log);
  return measurement;
}

}  // namespace zel
