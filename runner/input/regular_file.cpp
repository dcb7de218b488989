/*
 * Reads a whole file into memory under a size bound, refusing FIFOs, devices and folders. The path
 * is opened once, and both the checks and the reads use that descriptor, so a file swapped in at
 * the path meanwhile cannot get past them. Failures throw, except in the first-line helper, which
 * turns them into an empty optional.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zel {
namespace {

// Owns the descriptor, so each throw after the open still closes it; a copy would close it twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string megabytes(size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

std::string read_regular_file(const std::string &path, size_t limit, Links links) {
  auto fail = [&](const std::string &why) {
    return std::runtime_error("cannot read " + path + ": " + why);
  };
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
  FileDescriptor file(open(path.c_str(), flags));
  if (file.get() < 0) {
    throw fail(errno == ELOOP && links == Links::refuse ? "a symbolic link" : std::strerror(errno));
  }
  struct stat status;
  if (fstat(file.get(), &status) != 0) throw fail(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw fail("not a regular file");
  if (static_cast<unsigned long long>(status.st_size) > limit) {
    throw fail("larger than " + megabytes(limit));
  }
  std::string contents;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(std::strerror(errno));
    if (n == 0) return contents;
    // The size from fstat is not enough: a file can grow while it is read, and those under /proc
    // report 0.
    if (contents.size() + static_cast<size_t>(n) > limit) {
      throw fail("larger than " + megabytes(limit));
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> first_line_of(const std::string &path) {
  std::string text;
  try {
    text = read_regular_file(path, note_limit, Links::follow);
  } catch (const std::runtime_error &) {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // Without a line break find gives npos and the whole text is returned; a leading line break
  // gives an empty string, not nullopt.
  return text.substr(0, text.find('\n'));
}

}  // namespace zel
