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
// flock on its .lock file, which names the holder's pid. Once held, a replacement of its result
// set that an earlier run left unfinished (killed) is completed before anything else. Released
// (lock file removed, a folder this run created removed again while still empty) when destroyed.
class OutputFolder {
 public:
  // Throws InputError naming the folder, and the holder's pid when another run holds it, or the
  // lock file when it is a link, not a regular file, or not ours, or what stops the unfinished
  // replacement; leaves nothing behind.
  explicit OutputFolder(const std::string &folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

 private:
  void release();
  int lock_fd_ = -1;
};

// A folder that runs share one at a time, each for a short while (a history): flock on its
// .lock, waited for while another run holds it, up to a few minutes. The lock file stays for the
// runs after.
class SharedFolderLock {
 public:
  // Throws InputError, starting with label, when the lock file is a link, not a regular file, or
  // not ours, or when the holder keeps it past the wait.
  SharedFolderLock(const std::string &folder, const std::string &label);
  ~SharedFolderLock();
  SharedFolderLock(const SharedFolderLock &) = delete;
  SharedFolderLock &operator=(const SharedFolderLock &) = delete;

 private:
  int lock_fd_ = -1;
};

// While it lives, every signal that would end the runner waits (all but the faults of its own
// code, which cannot wait, and SIGKILL, which cannot be held): what it guards finishes first.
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
// inside it first, with a journal naming the set; one rename of the journal into the folder then
// makes the new set the current one, and only then are the old files moved out and the new ones
// in, by renames. When a step fails, every move already made is undone and the journal removed,
// so the folder holds the whole old set or the whole new one, never a mix; a run killed between
// the journal and its removal is completed by the next run that holds the folder. Throws
// InputError naming the folder, the file and the reason.
void replace_file_set(const std::string &folder, const std::vector<SetFile> &files);

// Removes what runs killed while writing left in folder, which this run holds: staging folders
// (with no journal standing, none holds a file of the current set) and files written under a
// temporary name.
void remove_unfinished_writes(const std::string &folder);

// What an interrupted run leaves half-done: the lock file and the folders the run created, when
// empty. Async-signal-safe.
void remove_unfinished_output();

}  // namespace zel
