// The output folder and its files. No link is ever followed where the runner writes: every file
// is created new (never opened if it exists) and renamed into place, so whatever stands at a name
// is replaced, never written through. One run at a time holds a folder.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

namespace zel {

// The output folder, held for one run: created when missing, checked writable and locked with
// flock on its .lock file, which names the holder's pid. Released (lock file removed, a folder
// this run created removed again while still empty) when destroyed.
class OutputFolder {
 public:
  // Throws InputError naming the folder, and the holder's pid when another run holds it, or the
  // lock file when it is a link, not a regular file, or not ours; leaves nothing behind.
  explicit OutputFolder(const std::string &folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

 private:
  int lock_fd_ = -1;
};

// While it lives, the signals that would end the runner wait: what it guards finishes first.
class DeferredSignals {
 public:
  DeferredSignals();
  ~DeferredSignals();
  DeferredSignals(const DeferredSignals &) = delete;
  DeferredSignals &operator=(const DeferredSignals &) = delete;

 private:
  sigset_t previous_;
};

// A fresh folder inside parent (".incoming-" and six random characters) that only this run uses,
// removed with what it holds when destroyed unless released.
class StagingFolder {
 public:
  // Throws std::runtime_error with the system's reason when it cannot be created.
  explicit StagingFolder(const std::string &parent);
  ~StagingFolder();
  StagingFolder(const StagingFolder &) = delete;
  StagingFolder &operator=(const StagingFolder &) = delete;

  const std::string &path() const { return path_; }
  // Creates the file name in it, holding contents. Throws std::runtime_error naming the file.
  void write(const std::string &name, const std::string &contents) const;
  // Keeps the folder (it was renamed into place).
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// Writes a file whole under a new temporary name beside path, then renames it over path.
// Throws InputError naming the file when it cannot be written; no partial file stays.
void write_whole_file(const std::string &path, const std::string &contents);

// One file of a set replaced together: its name in the folder and its contents, none when the
// new set has no such file (an old one then goes with the rest of the old set).
struct SetFile {
  std::string name;
  std::optional<std::string> contents;
};

// Replaces the files of folder named in files as one set: all are written into a staging folder
// inside it first, and only then are the old files moved out and the new ones in, by renames.
// When a step fails, every move already made is undone, so the folder holds the whole old set or
// the whole new one, never a mix. Throws InputError naming the folder, the file and the reason.
void replace_file_set(const std::string &folder, const std::vector<SetFile> &files);

// What an interrupted run leaves half-done: the lock file and the folders the run created, when
// empty. Async-signal-safe.
void remove_unfinished_output();

}  // namespace zel
