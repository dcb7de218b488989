// The output folder and its files. Files are written whole or not at all: into a temporary file
// beside the final one, then renamed over it. One run at a time holds a folder.
#pragma once

#include <string>

namespace zel {

// The output folder, held for one run: created when missing, checked writable and locked with
// flock on its .lock file, which names the holder's pid. Released (lock file removed, a folder
// this run created removed again while still empty) when destroyed.
class OutputFolder {
 public:
  // Throws InputError naming the folder, and the holder's pid when another run holds it, leaving
  // nothing behind.
  explicit OutputFolder(const std::string &folder);
  ~OutputFolder();
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

 private:
  int lock_fd_ = -1;
};

// Throws InputError naming the file when it cannot be written; no partial file stays.
void write_whole_file(const std::string &path, const std::string &contents);

// What an interrupted run leaves half-done: the temporary file being written, the lock file and
// the folders the run created, when empty. Async-signal-safe.
void remove_unfinished_output();

}  // namespace zel
