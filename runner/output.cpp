#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "input_error.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

// A path that normal code sets and clears and a signal handler may act on.
class SignalSafePath {
 public:
  void set(const std::string &path) {
    held_ = false;
    if (path.size() >= sizeof text_) return;
    std::memcpy(text_, path.c_str(), path.size() + 1);
    held_ = true;
  }
  void clear() { held_ = false; }
  const char *get() const { return held_ ? text_ : nullptr; }

 private:
  char text_[PATH_MAX] = {};
  std::atomic<bool> held_{false};
};

SignalSafePath temporary_file, lock_file, created_folder;
std::atomic<int> created_levels{0};  // the folders this run made: created_folder and parents

std::string temporary_beside(const std::string &path) {
  return path + ".tmp" + std::to_string(getpid());
}

// Creates the folder and its missing parents, noting them for removal while they are empty.
void create_folder(const std::string &folder) {
  std::error_code error;
  fs::path path = fs::absolute(folder, error).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  int missing = 0;
  for (fs::path level = path; !fs::exists(level, error) && level != level.parent_path();
       level = level.parent_path()) {
    missing++;
  }
  fs::create_directories(path, error);
  if (error) throw InputError("cannot create output folder " + folder + ": " + error.message());
  created_levels = 0;
  created_folder.set(path.string());
  created_levels = missing;
}

// Removes the folders this run created, deepest first, as long as they are empty.
void remove_created_folders() {
  const char *folder = created_folder.get();
  if (!folder) return;
  char path[PATH_MAX];
  std::memcpy(path, folder, std::strlen(folder) + 1);
  for (int level = created_levels; level > 0; level--) {
    if (rmdir(path) != 0) return;
    char *slash = std::strrchr(path, '/');
    if (!slash) return;
    *slash = '\0';
  }
}

std::string holder_of(int fd) {
  char text[32] = {};
  ssize_t n = pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, n > 0 ? static_cast<size_t>(n) : 0);
  return pid.empty() ? "unknown" : pid;
}

// Locks the folder's lock file and writes this process's pid into it. A holder removes the file
// when done, so a lock taken on a file no longer in the folder is taken again.
int lock(const std::string &folder) {
  const std::string path = folder + "/.lock";
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw InputError("output folder " + folder + " is not writable");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      std::string holder = holder_of(fd);
      close(fd);
      throw InputError("output folder " + folder + " is in use by another run (pid " + holder +
                       ")");
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      lock_file.set(path);
      std::string pid = std::to_string(getpid());
      bool noted = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) > 0;
      (void)noted;  // the lock holds without the pid; others then name the holder unknown
      return fd;
    }
    close(fd);
  }
}

}  // namespace

OutputFolder::OutputFolder(const std::string &folder) {
  create_folder(folder);
  try {
    lock_fd_ = lock(folder);
  } catch (...) {
    remove_created_folders();
    created_folder.clear();
    throw;
  }
}

OutputFolder::~OutputFolder() {
  if (const char *path = lock_file.get()) unlink(path);
  lock_file.clear();
  close(lock_fd_);
  remove_created_folders();
  created_folder.clear();
}

void write_whole_file(const std::string &path, const std::string &contents) {
  std::string temporary = temporary_beside(path);
  temporary_file.set(temporary);
  std::FILE *file = std::fopen(temporary.c_str(), "w");
  bool written = file && std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  if (file) written = std::fclose(file) == 0 && written;
  int error = errno;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (written) error = errno;
    std::remove(temporary.c_str());
    temporary_file.clear();
    throw InputError("cannot write " + path + ": " + std::strerror(error));
  }
  temporary_file.clear();
}

void remove_unfinished_output() {
  if (const char *path = temporary_file.get()) unlink(path);
  if (const char *path = lock_file.get()) unlink(path);
  remove_created_folders();
}

}  // namespace zel
