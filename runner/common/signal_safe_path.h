// A path that normal code sets and clears and a signal handler may act on: held in static storage,
// so the handler reads it without allocating, and published only once whole.
#pragma once

#include <limits.h>

#include <atomic>
#include <cstring>
#include <string>

namespace zel {

class SignalSafePath {
 public:
  // Holds the path; one too long to hold is not held at all.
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

}  // namespace zel
