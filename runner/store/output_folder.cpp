#include "output_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "input_error.h"
#include "regular_file.h"
#include "signal_safe_path.h"
#include "text.h"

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

[[noreturn]] void refuse_lock(const std::string &label, const std::string &problem) {
  throw InputError(label + ": its lock file .lock " + problem + "; refusing to use it");
}

// Locks the folder's lock file and writes this process's pid into it; label names the folder in
// messages. A lock another run holds is tried again every 50 ms while the patience lasts. A holder
// may remove the file when done, so a lock taken on a file no longer in the folder is taken again.
int lock(const std::string &folder, const std::string &label, std::chrono::seconds patience) {
  const std::string path = folder + "/.lock";
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    struct stat named;
    if (lstat(path.c_str(), &named) == 0) {
      if (auto problem = lock_file_problem(named)) refuse_lock(label, *problem);
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP) refuse_lock(label, "is a symbolic link");
    if (fd < 0) throw InputError(label + " is not writable (" + std::strerror(errno) + ")");
    struct stat held;
    if (fstat(fd, &held) != 0) held.st_mode = 0;
    if (auto problem = lock_file_problem(held)) {
      close(fd);
      refuse_lock(label, *problem);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      std::string holder = holder_of(fd);
      close(fd);
      if (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      throw InputError(label + " is in use by another run (pid " + holder + ")");
    }
    if (lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      std::string pid = std::to_string(getpid());
      bool noted = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) > 0;
      (void)noted;  // the lock holds without the pid; others then name the holder unknown
      return fd;
    }
    close(fd);
  }
}

// How long a run waits for a shared folder another run holds: that run adds an entry and draws a
// page, seconds even for a long history.
constexpr std::chrono::seconds shared_folder_patience{300};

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

// The journal of a replacement: while it stands in the folder, the new set is the current one.
// Its first line names the staging folder, each other line a file of the set: "new<TAB>name" for
// a file the new set has (waiting in the staging folder until moved in), "gone<TAB>name" for one
// it lacks.
const char *const journal_name = ".new-set";
const char *const staging_prefix = ".incoming-";
constexpr size_t journal_limit = 64 << 10;

struct Journal {
  std::string staging;                              // the staging folder's name
  std::vector<std::pair<std::string, bool>> files;  // name, and whether the new set has it
};

std::string journal_text(const std::string &staging, const std::vector<SetFile> &files) {
  std::string text = fs::path(staging).filename().string() + "\n";
  for (const SetFile &file : files) text += (file.contents ? "new\t" : "gone\t") + file.name + "\n";
  return text;
}

// A name the journal may give: one item of the folder, not hidden (so never the lock or the
// journal itself).
bool plain_name(const std::string &name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

// Reads the folder's journal back; throws InputError naming its line when it is not one the
// runner wrote.
Journal read_journal(const std::string &folder) {
  const std::string path = folder + "/" + journal_name;
  auto damaged = [&](const std::string &problem) {
    return InputError("output folder " + folder + ": its journal " + journal_name + " " + problem +
                      "; refusing to use the folder");
  };
  std::string text;
  try {
    text = read_regular_file(path, journal_limit, Links::refuse);
  } catch (const std::runtime_error &error) {
    throw damaged(std::string("cannot be read (") + error.what() + ")");
  }
  // The runner writes it whole, each line ended by a line break.
  std::vector<std::string> lines = text::split(text, '\n');
  if (lines.size() < 2 || !lines.back().empty()) throw damaged("is cut short");
  lines.pop_back();
  Journal journal{.staging = lines[0], .files = {}};
  if (journal.staging.rfind(staging_prefix, 0) != 0 ||
      journal.staging.find_first_of("/\t") != std::string::npos) {
    throw damaged("is damaged at line 1");
  }
  for (size_t number = 2; number <= lines.size(); number++) {
    std::vector<std::string> fields = text::split(lines[number - 1], '\t');
    if (fields.size() != 2 || (fields[0] != "new" && fields[0] != "gone") ||
        !plain_name(fields[1])) {
      throw damaged("is damaged at line " + std::to_string(number));
    }
    journal.files.emplace_back(fields[1], fields[0] == "new");
  }
  return journal;
}

// Moves in the new files still waiting in the staging folder and removes the files the new set
// lacks: the replacement the journal records, whatever part of it was done. Throws InputError.
void complete_replacement(const std::string &folder, const Journal &journal) {
  const std::string staging = folder + "/" + journal.staging;
  auto failure = [&](const std::string &name, int error) {
    return InputError(
        "output folder " + folder +
        ": cannot complete the replacement of its result set an earlier run left unfinished (" +
        name + ": " + std::strerror(error) + ")");
  };
  struct stat status;
  bool staged = lstat(staging.c_str(), &status) == 0;
  if (staged && !S_ISDIR(status.st_mode)) throw failure(journal.staging, ENOTDIR);
  for (const auto &[name, kept] : journal.files) {
    const std::string path = folder + "/" + name, waiting = staging + "/" + name;
    if (kept && staged && lstat(waiting.c_str(), &status) == 0 &&
        std::rename(waiting.c_str(), path.c_str()) != 0) {
      throw failure(name, errno);
    }
    if (!kept && unlink(path.c_str()) != 0 && errno != ENOENT) throw failure(name, errno);
  }
  if (unlink((folder + "/" + journal_name).c_str()) != 0) throw failure(journal_name, errno);
}

// Whether name is that of a file write_whole_file was writing: "<name>.tmp-" and 8 hex digits.
bool temporary_name(const std::string &name) {
  size_t at = name.rfind(".tmp-");
  return at != std::string::npos && at > 0 && name.size() == at + 13 &&
         name.find_first_not_of("0123456789abcdef", at + 5) == std::string::npos;
}

// Completes what a run killed while writing left: the journal, when one stands, decides that the
// new set is current; then no staging folder or temporary file is needed any more.
void finish_unfinished_replacement(const std::string &folder) {
  DeferredSignals deferred;
  struct stat status;
  if (lstat((folder + "/" + journal_name).c_str(), &status) == 0) {
    complete_replacement(folder, read_journal(folder));
  }
  remove_unfinished_writes(folder);
}

}  // namespace

OutputFolder::OutputFolder(const std::string &folder) {
  create_folder(folder);
  try {
    lock_fd_ = lock(folder, "output folder " + folder, std::chrono::seconds(0));
    lock_file.set(folder + "/.lock");
    finish_unfinished_replacement(folder);
  } catch (...) {
    release();
    throw;
  }
}

OutputFolder::~OutputFolder() {
  release();
}

void OutputFolder::release() {
  if (const char *path = lock_file.get()) unlink(path);
  lock_file.clear();
  if (lock_fd_ >= 0) close(lock_fd_);
  remove_created_folders();
  created_folder.clear();
}

SharedFolderLock::SharedFolderLock(const std::string &folder, const std::string &label)
    : lock_fd_(lock(folder, label, shared_folder_patience)) {}

SharedFolderLock::~SharedFolderLock() {
  close(lock_fd_);
}

DeferredSignals::DeferredSignals() {
  sigset_t deferred;
  sigfillset(&deferred);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&deferred, fault);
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
    staging->write(journal_name, journal_text(staging->path(), files));
  } catch (const std::runtime_error &error) {
    throw failure(error.what());
  }
  // From this rename on the new set is the current one: a run killed before the moves are done
  // leaves the journal, and the next run moves the rest in.
  const std::string journal = folder + "/" + journal_name;
  if (std::rename((staging->path() + "/" + journal_name).c_str(), journal.c_str()) != 0) {
    throw failure(std::string(journal_name) + ": " + std::strerror(errno));
  }
  if (auto failed = move_all(moves)) {
    std::string problem = moves[failed->move].name + ": " + std::strerror(failed->error);
    if (failed->undone && unlink(journal.c_str()) == 0) throw failure(problem);
    // The journal stands: the staging folder holds what the next run needs to complete the set.
    staging->release();
    throw InputError("cannot write the results to " + folder + " (" + problem +
                     "), nor put all earlier ones back; the next run into the folder completes "
                     "the new set");
  }
  // The new set is whole; a journal that cannot be removed only has the next run find that so.
  unlink(journal.c_str());
}

void remove_unfinished_writes(const std::string &folder) {
  std::error_code error;
  for (fs::directory_iterator item(folder, error), end; !error && item != end;
       item.increment(error)) {
    std::error_code ignored;
    const std::string name = item->path().filename().string();
    fs::file_type type = item->symlink_status(ignored).type();
    if (name.rfind(staging_prefix, 0) == 0 && type == fs::file_type::directory) {
      fs::remove_all(item->path(), ignored);
    } else if (temporary_name(name) && type == fs::file_type::regular) {
      fs::remove(item->path(), ignored);
    }
  }
}

void remove_unfinished_output() {
  if (const char *path = lock_file.get()) unlink(path);
  remove_created_folders();
}

}  // namespace zel
