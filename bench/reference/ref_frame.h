// The frame every reference program runs in: start-up and tear-down against the platform runtime,
// one print call per result line, preallocated lists and the two failure reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif

// Bytes that need no terminating zero.
struct ref_text {
  const char *bytes;
  int64_t len;

  constexpr ref_text(const char *text_bytes, int64_t text_len) : bytes(text_bytes), len(text_len) {}
  template <size_t N>
  constexpr ref_text(const char (&literal)[N]) : bytes(literal), len(N - 1) {}
};

struct ref_location {
  const char *path;  // zero-terminated, for the assertion report's formatted print
  uint64_t path_len;
  uint64_t line;
  uint64_t column;
};

// The location of the call to ref_here() or, as a default argument, of the call it belongs to.
#if __has_builtin(__builtin_COLUMN)
inline ref_location ref_here(const char *path = __builtin_FILE(), unsigned line = __builtin_LINE(),
                             unsigned column = __builtin_COLUMN()) {
  return {path, __builtin_strlen(path), line, column};
}
#else
inline ref_location ref_here(std::source_location where = std::source_location::current()) {
  return {where.file_name(), __builtin_strlen(where.file_name()), where.line(), where.column()};
}
#endif

// One print call's staging storage for standard output; it lives on the caller's stack.
constexpr int64_t ref_print_capacity = 4096;
struct ref_print_buffer {
  char bytes[ref_print_capacity];
  int64_t count = 0;
};

// One item of a print call.
struct ref_item {
  enum class kind { text, integer, real, location } kind;
  union {
    ref_text text;
    int64_t integer;
    double real;
    ref_location location;
  };

  ref_item(ref_text value) : kind(kind::text), text(value) {}
  template <size_t N>
  ref_item(const char (&literal)[N]) : kind(kind::text), text(literal) {}
  ref_item(int64_t value) : kind(kind::integer), integer(value) {}
  ref_item(double value) : kind(kind::real), real(value) {}
  ref_item(const ref_location &value) : kind(kind::location), location(value) {}
};

// Storage for a fixed number of elements, allocated once at its final length.
template <class T>
struct ref_list {
  T *data;
  int64_t len;
};

void ref_startup(int argc, char **argv);
void ref_finish();

// Writes the items, the separator between them and the terminator to standard output, in one
// write whenever the text fits the buffer; with flush, also flushes a C stream on a duplicate.
void ref_print(std::initializer_list<ref_item> items, ref_text separator, ref_text terminator,
               bool flush);
void ref_write_int(ref_print_buffer &buffer, int64_t value);
void ref_write_float(ref_print_buffer &buffer, double value);

// count elements set to fill; an allocation failure ends in the abort report.
ref_list<double> ref_list_new(int64_t count, double fill);
ref_list<bool> ref_list_new(int64_t count, bool fill);
// Releases a list from ref_list_new; defined for the element types above.
template <class T>
void ref_list_release(const ref_list<T> &list);

// Abort report on standard output, then a trap.
[[noreturn]] void ref_abort(const ref_location &where, ref_text message);
// Assertion report for an index outside 0 to length - 1 on standard output, then a trap.
[[noreturn]] void ref_index_fail(const ref_location &where, int64_t index, int64_t length);

// index itself when it lies within list; otherwise the assertion report for where.
template <class T>
inline int64_t ref_checked_index(const ref_list<T> &list, int64_t index,
                                 const ref_location &where = ref_here()) {
  if (index < 0 || index >= list.len) ref_index_fail(where, index, list.len);
  return index;
}
