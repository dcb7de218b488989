#include "ref_frame.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"
#include "ref_float.h"

namespace {

// Writes len bytes to fd with at least one write call, also for none. The rest of a short write
// is written too; an error ends the attempt quietly, since a reference program's exit status does
// not depend on its output.
void write_out(int fd, const char *bytes, int64_t len) {
  do {
    ssize_t written = write(fd, bytes, static_cast<size_t>(len));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    len -= written;
  } while (len > 0);
}

void write_held(ref_print_buffer &buffer) {
  write_out(buffer.fd, buffer.bytes, buffer.count);
  buffer.count = 0;
}

void append(ref_print_buffer &buffer, const char *bytes, int64_t len) {
  if (len > ref_print_capacity) {
    write_held(buffer);
    write_out(buffer.fd, bytes, len);
    return;
  }
  if (buffer.count + len > ref_print_capacity) write_held(buffer);
  memcpy(buffer.bytes + buffer.count, bytes, static_cast<size_t>(len));
  buffer.count += len;
}

void append(ref_print_buffer &buffer, ref_text text) {
  append(buffer, text.bytes, text.len);
}

// Decimal digits of value's magnitude, right-aligned in area; returns where they start. A negative
// value is never negated, so the most negative one needs no special case.
constexpr int digit_area_size = 20;
template <class Int>
int build_digits(Int value, char (&area)[digit_area_size]) {
  int start = digit_area_size;
  do {
    int digit = static_cast<int>(value % 10);
    area[--start] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
    value /= 10;
  } while (value != 0);
  return start;
}

void write_unsigned(ref_print_buffer &buffer, uint64_t value) {
  char area[digit_area_size];
  int start = build_digits(value, area);
  append(buffer, area + start, digit_area_size - start);
}

void write_location(ref_print_buffer &buffer, const ref_location &where) {
  append(buffer, where.path, static_cast<int64_t>(where.path_len));
  append(buffer, ":", 1);
  write_unsigned(buffer, where.line);
  append(buffer, ":", 1);
  write_unsigned(buffer, where.column);
}

void write_item(ref_print_buffer &buffer, const ref_item &item) {
  switch (item.kind) {
    case ref_item::kind::text:
      append(buffer, item.text);
      break;
    case ref_item::kind::integer:
      ref_write_int(buffer, item.integer);
      break;
    case ref_item::kind::real:
      ref_write_float(buffer, item.real);
      break;
    case ref_item::kind::location:
      write_location(buffer, item.location);
      break;
  }
}

// A C stream on a duplicate of fd, or null when fd cannot be duplicated or opened as a stream.
FILE *open_stream_on_duplicate(int fd) {
  int duplicate = dup(fd);
  if (duplicate < 0) return nullptr;
  FILE *stream = fdopen(duplicate, "a");
  if (stream == nullptr) close(duplicate);
  return stream;
}

// Bounded text for the assertion report's message, zero-terminated when done.
constexpr int64_t message_capacity = 2048;
struct message_buffer {
  char bytes[message_capacity];
  int64_t count = 0;

  void add(const char *text, int64_t len) {
    if (len > message_capacity - 1 - count) len = message_capacity - 1 - count;
    memcpy(bytes + count, text, static_cast<size_t>(len));
    count += len;
  }
  void add(ref_text text) { add(text.bytes, text.len); }
  void add(int64_t value) {
    char area[digit_area_size];
    int start = build_digits(value, area);
    if (value < 0) add("-", 1);
    add(area + start, digit_area_size - start);
  }
  const char *terminated() {
    bytes[count] = '\0';
    return bytes;
  }
};

void *acquire_runtime_device() {
  return platform_acquire_device();
}
void release_runtime_device(void *device) {
  return platform_release_device(device);
}

void *allocate_elements(int64_t count, size_t element_size) {
  void *data = platform_aligned_alloc(element_size, static_cast<size_t>(count) * element_size);
  if (data == nullptr) ref_abort(ref_here(), "alloc failed: returned a null pointer");
  return data;
}

}  // namespace

void ref_startup(int argc, char **argv) {
  if (platform_current_device() == nullptr) {
    platform_create_global("Runtime", 7, acquire_runtime_device, release_runtime_device);
  }
  platform_record_arguments(argc, argv);
  platform_install_fault_trace();
}

void ref_finish() {
  platform_teardown_globals();
}

void ref_print(std::initializer_list<ref_item> items, ref_text separator, ref_text terminator,
               bool flush) {
  ref_print_buffer buffer;
  bool first = true;
  for (const ref_item &item : items) {
    if (!first) append(buffer, separator);
    first = false;
    write_item(buffer, item);
  }
  append(buffer, terminator);
  write_held(buffer);
  if (flush) {
    FILE *stream = open_stream_on_duplicate(buffer.fd);
    if (stream != nullptr) {
      fflush(stream);
      fclose(stream);
    }
  }
}

void ref_write_int(ref_print_buffer &buffer, int64_t value) {
  char area[digit_area_size];
  int start = build_digits(value, area);
  if (value < 0) append(buffer, "-", 1);
  append(buffer, area + start, digit_area_size - start);
}

void ref_write_float(ref_print_buffer &buffer, double value) {
  char text[24];
  append(buffer, text, static_cast<int64_t>(ref_format_float(value, text)));
}

ref_list<double> ref_list_new(int64_t count, double fill) {
  ref_list<double> list{static_cast<double *>(allocate_elements(count, sizeof(double))), 0, count};
  if (fill == 0.0 && !signbit(fill)) {
    memset(list.data, 0, static_cast<size_t>(count) * sizeof(double));
  } else {
    for (int64_t i = 0; i < count; i++) list.data[i] = fill;
  }
  list.len = count;
  return list;
}

ref_list<bool> ref_list_new(int64_t count, bool fill) {
  ref_list<bool> list{static_cast<bool *>(allocate_elements(count, sizeof(bool))), 0, count};
  memset(list.data, fill ? 1 : 0, static_cast<size_t>(count));
  list.len = count;
  return list;
}

void ref_list_release(const ref_list<double> &list) {
  if (list.cap >= 1) platform_aligned_free(list.data);
}

void ref_list_release(const ref_list<bool> &list) {
  if (list.cap >= 1) platform_aligned_free(list.data);
}

void ref_abort(const ref_location &where, ref_text message) {
  ref_print({"ABORT:", " ", where, ": ", message}, "", "\n", true);
  __builtin_trap();
}

void ref_index_fail(const ref_location &where, int64_t index, int64_t length) {
  message_buffer message;
  message.add("index ");
  message.add(index);
  message.add(" is out of bounds, valid range is 0 to ");
  message.add(length - 1);
  FILE *stream = open_stream_on_duplicate(1);
  if (stream != nullptr) {
    platform_fprintf(stream, "At: %s:%llu:%llu: Assert Error: %s\n", where.path,
                     static_cast<unsigned long long>(where.line),
                     static_cast<unsigned long long>(where.column), message.terminated());
    fclose(stream);
  }
  __builtin_trap();
}
