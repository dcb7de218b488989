// zel runtime: the fatal path, buffered output and number-to-text conversion.
//
// The build mode is chosen at compile time:
//   ZEL_COLLECTED  1: allocations go to the collected heap (zel_heap.h must be included too);
//                  0: every allocation is zel_alloc, zero-filled and never released.
//   ZEL_CHECKED    1: element accesses are checked and zel_oob exists; 0: neither.
// Every function here is file-local to the program that includes it, and a function the program
// does not use is not emitted, so a program carries only the runtime it needs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if !defined(ZEL_COLLECTED) || !defined(ZEL_CHECKED)
#error "define ZEL_COLLECTED and ZEL_CHECKED (0 or 1) to choose the build mode"
#endif

// A text value: len characters at ptr, followed by a zero byte that is never written or counted.
struct zel_text {
  const char *ptr;
  int64_t len;
};

[[noreturn]] static inline void zel_fatal(const char *message) {
  std::fflush(stdout);  // buffered output reaches stdout before the error line
  std::fprintf(stderr, "runtime error: %s\n", message);
  std::exit(1);
}

#if ZEL_CHECKED
[[noreturn]] static inline void zel_oob(int64_t index, int64_t length) {
  char message[96];  // the longest message has 69 characters
  std::snprintf(message, sizeof message, "index %lld out of range (length %lld)",
                static_cast<long long>(index), static_cast<long long>(length));
  zel_fatal(message);
}
#endif

#if ZEL_COLLECTED
static void *zel_gcalloc(uint64_t size, int raw);
// Text storage is a raw object: the collector keeps it while referenced and never looks inside.
static inline void *zel_text_storage(uint64_t size) {
  return zel_gcalloc(size, 1);
}
#else
static inline void *zel_alloc(uint64_t size) {
  void *block = std::calloc(1, size == 0 ? 1 : size);
  if (block == nullptr) zel_fatal("out of memory");
  return block;
}
static inline void *zel_text_storage(uint64_t size) {
  return zel_alloc(size);
}
#endif

// Copies the n characters that snprintf put into scratch, and the zero byte after them, into a
// new text value. A text that did not fit the scratch would be cut, so it ends the run instead.
static inline zel_text zel_text_from(const char *scratch, size_t scratch_size, int n) {
  if (n < 0 || static_cast<size_t>(n) >= scratch_size) zel_fatal("number text too long");
  char *storage = static_cast<char *>(zel_text_storage(static_cast<uint64_t>(n) + 1));
  std::memcpy(storage, scratch, static_cast<size_t>(n) + 1);
  return zel_text{storage, n};
}

static inline zel_text zel_str_i(int64_t value) {
  char scratch[32];  // at most 20 characters
  int n = std::snprintf(scratch, sizeof scratch, "%lld", static_cast<long long>(value));
  return zel_text_from(scratch, sizeof scratch, n);
}

static inline zel_text zel_fmt(double value, int precision) {
  char scratch[400];  // with precision 2 the longest text has 313 characters
  int n = std::snprintf(scratch, sizeof scratch, "%.*f", precision, value);
  return zel_text_from(scratch, sizeof scratch, n);
}

// The result line is written through stdout's buffer only: texts, single spaces, one newline.
static inline void zel_write_text(zel_text text) {
  std::fwrite(text.ptr, 1, static_cast<size_t>(text.len), stdout);
}
