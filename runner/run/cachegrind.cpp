#include "cachegrind.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "input_error.h"
#include "signal_safe_path.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The scratch folder of the executor alive now and the folder of program copies in it, for the
// interruption handler.
SignalSafePath scratch_path, copies_path;

// A file that cannot be opened reads as an empty string, so a missing log adds nothing to a
// report.
std::string whole_file(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The end of valgrind's log, where it says why it stopped.
std::string log_tail(const std::string &path) {
  std::string log = whole_file(path);
  constexpr size_t kept = 2000;
  // The cut goes by bytes, not lines: a log of 2500 bytes loses its first 500, and the tail may
  // begin in the middle of a line.
  return log.size() > kept ? log.substr(log.size() - kept) : log;
}

// The program a count file is of: its "cmd:" line, the command line cachegrind ran.
std::string counted_command(const std::string &path) {
  std::ifstream in(path);
  const std::string prefix = "cmd: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  // Without a "cmd:" line the result matches no program path, so uncountable_reason refuses the
  // file.
  return "";
}

// The count files of the last run: one per process cachegrind followed ("counts.<pid>").
std::vector<std::string> count_files(const std::string &scratch) {
  std::vector<std::string> files;
  // The iterator does not descend into bin, so a program copy whose own name starts with "counts."
  // is not taken for a count file.
  for (const fs::directory_entry &entry : fs::directory_iterator(scratch)) {
    if (entry.path().filename().string().rfind("counts.", 0) == 0) {
      files.push_back(entry.path().string());
    }
  }
  return files;
}

// Why a count cannot stand for the program, or "" when it can.
std::string uncountable_reason(const std::vector<std::string> &files, const std::string &program) {
  // Needs at least one file, as files.front() is undefined on an empty vector; run tests for that
  // first. Three files are reported as 2 other processes.
  if (files.size() > 1) {
    return "the program started " + std::to_string(files.size() - 1) +
           " other process(es); a count covers one process only, so such a program cannot be "
           "counted";
  }
  std::string command = counted_command(files.front());
  // Plain equality is enough because run passes the program no arguments, so its command line is
  // just the path of the copy.
  if (command != program) {
    return "the program replaced itself with another (" + command +
           "); the counts before the exec are lost, so such a program cannot be counted";
  }
  return "";
}

// Removes every file of the folder, leaving its folders; async-signal-safe.
void empty_folder(const char *folder) {
  // Raw system calls and a buffer on the stack stand in for opendir and readdir, which may
  // allocate memory and so must not run in a signal handler.
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char entries[4096];
  // One call returns as many whole entries as fit the buffer, so a large folder takes several; 0
  // marks the end and a negative value an error, and both end the loop.
  for (long n; (n = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0;) {
    for (long offset = 0; offset < n;) {
      const char *entry = entries + offset;
      unsigned short length;
      // Two fields of 8 bytes put d_reclen at 16; its 2 bytes and the single one of d_type put the
      // name at 19.
      std::memcpy(&length, entry + 16, sizeof length);  // d_reclen, after d_ino and d_off
      const char *name = entry + 19;                    // d_name, after d_type
      offset += length;
      // Without AT_REMOVEDIR, unlinkat refuses folders, which is how bin survives when the scratch
      // folder is emptied. A symbolic link is removed itself, so the lib link goes and the
      // libraries it points to stay.
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
    }
  }
  close(fd);
}

}  // namespace

std::optional<std::uint64_t> read_cachegrind_summary(const std::string &path) {
  std::ifstream in(path);
  const std::string prefix = "summary: ";
  std::optional<std::string> summary;
  for (std::string line; std::getline(in, line);) {
    // Only the last line is the summary: a file name may carry one in on a line of its own.
    if (summary) return std::nullopt;
    if (line.rfind(prefix, 0) == 0) summary = line.substr(prefix.size());
  }
  // A read error ends the loop just as the end of the file does; bad() tells them apart.
  if (!summary || in.bad()) return std::nullopt;
  std::uint64_t total = 0;
  const char *first = summary->data(), *last = first + summary->size();
  auto [end, error] = std::from_chars(first, last, total);
  // The number must fill the rest of the line: "123" is taken, while "123 4", an empty rest or a
  // value beyond 64 bits gives nothing.
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return total;
}

std::optional<std::vector<PartCount>> read_cachegrind_parts(const std::string &path,
                                                            const PartTable &table) {
  std::vector<PartCount> parts;
  // Parts with no instructions stay in the result as zeros, since the index from part_of must fit
  // this vector as it fits table.parts.
  for (const std::string &part : table.parts) parts.push_back(PartCount{part, 0});
  std::vector<const PartRow *> taking;
  // What the last line was, for the order cachegrind writes: a header up to the first "fl=",
  // then "fn=" after each "fl=", counts after an "fn=", and the summary last.
  enum class Previous { header, file, function, count, summary } previous = Previous::header;
  std::uint64_t total = 0;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (previous == Previous::summary) return std::nullopt;
    if (line.rfind("fl=", 0) == 0) {
      if (previous == Previous::file) return std::nullopt;
      // These rows stay in force across the following "fn=" and count lines until the next "fl="
      // line replaces them.
      taking = table.rows_for(line.substr(3));
      previous = Previous::file;
      continue;
    }
    // Has to come after the "fl=" test, because the first "fl=" line is what ends the header.
    if (previous == Previous::header) continue;  // desc:, cmd:, events:
    if (line.rfind("fn=", 0) == 0) {
      previous = Previous::function;
      continue;
    }
    if (line.rfind("summary: ", 0) == 0) {
      previous = Previous::summary;
      continue;
    }
    if (previous == Previous::file) return std::nullopt;
    int number = 0;
    std::uint64_t count = 0;
    const char *last = line.data() + line.size();
    auto [space, number_error] = std::from_chars(line.data(), last, number);
    if (number_error != std::errc() || space == last || *space != ' ') return std::nullopt;
    auto [end, count_error] = std::from_chars(space + 1, last, count);
    if (count_error != std::errc() || (end != last && *end != ' ')) return std::nullopt;
    // Every part is at most the total, so a total that does not overflow keeps them exact.
    if (__builtin_add_overflow(total, count, &total)) return std::nullopt;
    parts[table.part_of(taking, number)].instructions += count;
    previous = Previous::count;
  }
  // A file cut short, or empty, stops in some state other than summary and gives nothing.
  if (in.bad() || previous != Previous::summary) return std::nullopt;
  return parts;
}

std::optional<Valgrind> find_valgrind() {
  const char *search = std::getenv("PATH");
  std::string folders = search ? search : "";
  // The <= lets an empty last entry through: for "/a:" the second round starts at 3, the size of
  // the string, and yields "", which stands for the current folder.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    std::error_code error;
    fs::path candidate = fs::absolute(fs::path(folder.empty() ? "." : folder) / "valgrind", error);
    if (error || !fs::is_regular_file(candidate, error) || access(candidate.c_str(), X_OK) != 0) {
      continue;
    }
    // Probing in the same surroundings as the counted runs means a valgrind that cannot start
    // there is passed over here, and the search goes on to the next folder.
    Measurement probe = spawn_and_wait({candidate.lexically_normal().string(), "--version"}, 30,
                                       Surroundings::clean);
    if (probe.outcome == Outcome::ok && probe.out.rfind("valgrind-", 0) == 0) {
      return Valgrind{candidate.lexically_normal().string(),
                      probe.out.substr(0, probe.out.find('\n'))};
    }
  }
  return std::nullopt;
}

CachegrindExecutor::CachegrindExecutor(double timeout_s, Valgrind valgrind, PartTable parts)
    : timeout_s_(timeout_s), valgrind_(std::move(valgrind)), parts_(std::move(parts)) {
  // Valgrind starts in the root folder, so a TMPDIR relative to ours would name another folder.
  const char *tmpdir = std::getenv("TMPDIR");
  const std::string parent = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::error_code unknown;  // a folder that cannot be named in full fails mkdtemp below
  std::string pattern = (fs::absolute(parent, unknown) / "zelbench-counts-XXXXXX").string();
  if (pattern.size() >= PATH_MAX || !mkdtemp(pattern.data())) {
    const char *why = pattern.size() >= PATH_MAX ? "its path is too long" : std::strerror(errno);
    throw InputError("--metric instructions: cannot make the counting scratch folder in " + parent +
                     (tmpdir && *tmpdir ? " (TMPDIR)" : "") + ": " + why);
  }
  scratch_ = pattern;
  scratch_path.set(scratch_);
  copies_ = scratch_ + "/bin";
  fs::create_directory(copies_);
  copies_path.set(copies_);
}

CachegrindExecutor::~CachegrindExecutor() {
  // From here on an interruption handler finds no path and leaves the folders to this destructor.
  copies_path.clear();
  scratch_path.clear();
  std::error_code ignored;
  fs::remove_all(scratch_, ignored);
}

std::string CachegrindExecutor::place(const SelectedProgram &selected) const {
  // The run starts in the root folder, so a path relative to ours would name another file.
  const fs::path original = fs::absolute(selected.executable).lexically_normal();
  const fs::path copy = fs::path(copies_) / selected.program.name;
  fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
  fs::create_symlink(original.parent_path().parent_path() / "lib", scratch_ + "/lib");
  return copy.string();
}

Measurement CachegrindExecutor::run(const SelectedProgram &selected) {
  const std::string log = scratch_ + "/log";
  std::string program;
  try {
    program = place(selected);
  } catch (const fs::filesystem_error &error) {
    empty_scratch();
    Measurement failed;
    failed.outcome = Outcome::spawn_failed;
    failed.err = std::string("cannot copy the program to count it: ") + error.what();
    return failed;
  }
  // No gdbserver: nobody attaches a debugger to a count, and without one valgrind makes no FIFOs
  // in /tmp, which a killed run would leave there.
  Measurement measurement = spawn_and_wait(
      {valgrind_.path, "--tool=cachegrind", "--cache-sim=no", "--trace-children=yes", "--vgdb=no",
       "--cachegrind-out-file=" + scratch_ + "/counts.%p", "--log-file=" + log, program},
      timeout_s_, Surroundings::clean);
  // A stopped runner stops the program with it, which moves no count.
  measurement.runner_stopped = false;
  measurement.peak_kib.reset();
  measurement.outcome = classify(measurement, selected.program.expected);
  std::vector<std::string> files = count_files(scratch_);
  if (measurement.outcome != Outcome::ok) {
    measurement.err += "\n[valgrind's log] " + log_tail(log);
  } else if (files.empty()) {
    measurement.outcome = Outcome::stderr_output;
    measurement.err = "cachegrind wrote no count; its log ends: " + log_tail(log);
  } else if (std::string reason = uncountable_reason(files, program); !reason.empty()) {
    measurement.outcome = Outcome::other_processes;
    measurement.err = reason;
  } else {
    measurement.instructions = read_cachegrind_summary(files.front());
    if (!measurement.instructions) {
      measurement.outcome = Outcome::stderr_output;
      measurement.err =
          "cachegrind's count file does not end in its summary; its log ends: " + log_tail(log);
    } else if (!count_parts(measurement, files.front())) {
      measurement.outcome = Outcome::stderr_output;
      measurement.err = "cachegrind's counts by line do not add up to its total of " +
                        std::to_string(*measurement.instructions);
      measurement.instructions.reset();
      measurement.parts.clear();
    }
  }
  empty_scratch();
  return measurement;
}

void CachegrindExecutor::empty_scratch() const {
  empty_folder(copies_.c_str());
  empty_folder(scratch_.c_str());
}

bool CachegrindExecutor::count_parts(Measurement &measurement, const std::string &file) const {
  std::optional<std::vector<PartCount>> parts = read_cachegrind_parts(file, parts_);
  if (!parts) return false;
  // This sum cannot overflow, as the reader has already refused a file whose total does.
  std::uint64_t sum = 0;
  for (const PartCount &part : *parts) sum += part.instructions;
  measurement.parts = std::move(*parts);
  return sum == *measurement.instructions;
}

void remove_counting_scratch() {
  // bin goes first, since rmdir removes only an empty folder and the scratch folder holds bin.
  if (const char *copies = copies_path.get()) {
    empty_folder(copies);
    rmdir(copies);
  }
  const char *scratch = scratch_path.get();
  if (!scratch) return;
  empty_folder(scratch);
  rmdir(scratch);
}

}  // namespace zel
