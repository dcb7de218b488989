#include "output_folder.h"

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
#include <optional>
#include <random>
#include <system_error>

#include "input_error.h"
#include "signal_safe_path.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

SignalSafePath lock_file, created_folder;
std::atomic<int> created_levels{0};  // the folders this run made: created_folder and parents

// Eight random hex digits, so names beside other runs' files are not guessed in advance.
std::string random_suffix() {
  static std::mt19937 generator{std::random_device{}()};
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
  return text;
}

// Creates path as a new file (never one that exists, nor through a link) holding contents;
// returns 0 or the errno of the failure, leaving no file behind on one.
int create_file(const std::string &path, const std::string &contents) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < contents.size() && error == 0;) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR) error = errno;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) unlink(path.c_str());
  return error;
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

// Why a file found at the lock's name cannot be the lock, or nothing: only a regular file with
// no other name, owned by this user, is written into.
std::optional<std::string> lock_file_problem(const struct stat &file) {
  if (S_ISLNK(file.st_mode)) return "is a symbolic link";
  if (!S_ISREG(file.st_mode)) return "is not a regular file";
  if (file.st_nlink != 1) return "has " + std::to_string(file.st_nlink) + " names (hard links)";
  if (file.st_uid != geteuid()) return "belongs to another user";
  return std::nullopt;
}

[[noreturn]] void refuse_lock(const std::string &folder, const std::string &problem) {
  throw InputError("output folder " + folder + ": its lock file .lock " + problem +
                   "; refusing to use it");
}

// Locks the folder's lock file and writes this process's pid into it. A holder removes the file
// when done, so a lock taken on a file no longer in the folder is taken again.
int lock(const std::string &folder) {
  const std::string path = folder + "/.lock";
  for (;;) {
    struct stat named;
    if (lstat(path.c_str(), &named) == 0) {
      if (auto problem = lock_file_problem(named)) refuse_lock(folder, *problem);
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP) refuse_lock(folder, "is a symbolic link");
    if (fd < 0) throw InputError("output folder " + folder + " is not writable");
    struct stat held;
    if (fstat(fd, &held) != 0) held.st_mode = 0;
    if (auto problem = lock_file_problem(held)) {
      close(fd);
      refuse_lock(folder, *problem);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      std::string holder = holder_of(fd);
      close(fd);
      throw InputError("output folder " + folder + " is in use by another run (pid " + holder +
                       ")");
    }
    if (lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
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

// The old set's files wait in the staging folder under this prefix until the new set is in.
const char *const old_prefix = "old-";

// One rename of a set's replacement, undone by renaming back.
struct Move {
  std::string name;  // the file's name in the folder
  std::string from;
  std::string to;
};

// How a set of moves failed: the errno, the move, and whether every earlier one was undone.
struct MoveFailure {
  int error = 0;
  size_t move = 0;
  bool undone = true;
};

// Makes the moves in order; when one fails, renames back the ones made, last first.
std::optional<MoveFailure> move_all(const std::vector<Move> &moves) {
  for (size_t i = 0; i < moves.size(); i++) {
    if (std::rename(moves[i].from.c_str(), moves[i].to.c_str()) == 0) continue;
    MoveFailure failure{errno, i};
    for (size_t undone = i; undone-- > 0;) {
      if (std::rename(moves[undone].to.c_str(), moves[undone].from.c_str()) != 0) {
        failure.undone = false;
      }
    }
    return failure;
  }
  return std::nullopt;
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

DeferredSignals::DeferredSignals() {
  sigset_t deferred;
  sigemptyset(&deferred);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    sigaddset(&deferred, signal_number);
  }
  sigprocmask(SIG_BLOCK, &deferred, &previous_);
}

DeferredSignals::~DeferredSignals() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

StagingFolder::StagingFolder(const std::string &parent) {
  std::string name = parent + "/.incoming-XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error(std::strerror(errno));
  path_ = name;
}

StagingFolder::~StagingFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

void StagingFolder::write(const std::string &name, const std::string &contents) const {
  if (int error = create_file(path_ + "/" + name, contents)) {
    throw std::runtime_error(name + ": " + std::strerror(error));
  }
}

void write_whole_file(const std::string &path, const std::string &contents) {
  DeferredSignals deferred;
  int error = EEXIST;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && error == EEXIST; attempt++) {
    temporary = path + ".tmp-" + random_suffix();
    error = create_file(temporary, contents);
  }
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
  }
  if (error != 0) throw InputError("cannot write " + path + ": " + std::strerror(error));
}

void replace_file_set(const std::string &folder, const std::vector<SetFile> &files) {
  auto failure = [&](const std::string &problem) {
    return InputError("cannot write the results to " + folder + " (" + problem +
                      "); its earlier results are left as they were");
  };
  DeferredSignals deferred;
  std::optional<StagingFolder> staging;
  std::vector<Move> moves;
  try {
    staging.emplace(folder);
    for (const SetFile &file : files) {
      const std::string final_path = folder + "/" + file.name;
      struct stat old;
      bool has_old = lstat(final_path.c_str(), &old) == 0;
      if (has_old && S_ISDIR(old.st_mode)) {
        throw std::runtime_error(file.name + ": a folder stands at that name");
      }
      if (has_old)
        moves.push_back({file.name, final_path, staging->path() + "/" + old_prefix + file.name});
      if (!file.contents) continue;
      staging->write(file.name, *file.contents);
      moves.push_back({file.name, staging->path() + "/" + file.name, final_path});
    }
  } catch (const std::runtime_error &error) {
    throw failure(error.what());
  }
  if (auto failed = move_all(moves)) {
    std::string problem = moves[failed->move].name + ": " + std::strerror(failed->error);
    if (failed->undone) throw failure(problem);
    // What could not be put back stays where it is, found by the message.
    std::string kept = staging->path();
    staging->release();
    throw InputError("cannot write the results to " + folder + " (" + problem +
                     "), nor put all earlier ones back: what is missing is in " + kept);
  }
}

void remove_unfinished_output() {
  if (const char *path = lock_file.get()) unlink(path);
  remove_created_folders();
}

}  // namespace zel
