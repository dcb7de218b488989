// The frame every program links: start-up and tear-down against the platform runtime and the
// print call with its number text.
#include "ref_frame.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"
#include "ref_float.h"
#include "ref_frame_parts.h"

namespace {

// Writes len bytes to fd with at least one write call, also for none. The rest of a short write
// is written too; an error ends the attempt quietly, since a reference program's exit status does
// not depend on its output.
void write_out(int fd, const char *bytes, int64_t len) {
  do {
    ssize_t written = write(fd, bytes, static_cast<size_t>(len));
    // In this do-while, continue jumps to the len > 0 test, so an interrupted write is retried
    // with the same bytes and length.
    if (written < 0 && errno == EINTR) continue;
    // A return of zero also ends the loop: it is the normal end for an empty text, and with bytes
    // left, retrying could loop forever.
    if (written <= 0) return;
    bytes += written;
    len -= written;
  } while (len > 0);
}

// Empties the buffer even when the write stopped early, so held bytes are never sent twice.
void write_held(ref_print_buffer &buffer) {
  write_out(STDOUT_FILENO, buffer.bytes, buffer.count);
  buffer.count = 0;
}

// Keeps count at or below the capacity and the bytes in call order. With 4090 bytes held, a text
// of 10 would make 4100, so the 4090 go out first and the 10 are then held from the start.
void append(ref_print_buffer &buffer, ref_text text) {
  if (text.len > ref_print_capacity) {
    // The held bytes came earlier and must leave before the long text, which bypasses the buffer.
    write_held(buffer);
    write_out(STDOUT_FILENO, text.bytes, text.len);
    return;
  }
  if (buffer.count + text.len > ref_print_capacity) write_held(buffer);
  memcpy(buffer.bytes + buffer.count, text.bytes, static_cast<size_t>(text.len));
  buffer.count += text.len;
}

// The digits sit at the end of area: 42 gives start 18 and a length of 2. The largest 64-bit value
// has exactly 20 digits and fills it.
void write_unsigned(ref_print_buffer &buffer, uint64_t value) {
  char area[ref_digit_area_size];
  int start = ref_build_digits(value, area);
  append(buffer, ref_text(area + start, ref_digit_area_size - start));
}

void write_location(ref_print_buffer &buffer, const ref_location &where) {
  append(buffer, ref_text(where.path, static_cast<int64_t>(where.path_len)));
  append(buffer, ":");
  write_unsigned(buffer, where.line);
  append(buffer, ":");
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

}  // namespace

// The stream takes over the duplicate, so closing the stream leaves fd itself open. When fdopen
// fails nothing owns the duplicate, and it is closed here.
FILE *ref_open_stream_on_duplicate(int fd) {
  int duplicate = dup(fd);
  if (duplicate < 0) return nullptr;
  FILE *stream = fdopen(duplicate, "a");
  if (stream == nullptr) close(duplicate);
  return stream;
}

void ref_startup(int argc, char **argv) {
  if (platform_current_device() == nullptr) {
    platform_create_global("Runtime", 7, platform_acquire_device, platform_release_device);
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
    // The separator goes before each item but the first, so an empty list prints the terminator
    // alone.
    if (!first) append(buffer, separator);
    first = false;
    write_item(buffer, item);
  }
  append(buffer, terminator);
  write_held(buffer);
  if (flush) {
    FILE *stream = ref_open_stream_on_duplicate(STDOUT_FILENO);
    if (stream != nullptr) {
      fflush(stream);
      fclose(stream);
    }
  }
}

// The digits carry no sign, so it is taken from value itself, which ref_build_digits leaves
// unchanged because it works on a copy.
void ref_write_int(ref_print_buffer &buffer, int64_t value) {
  char area[ref_digit_area_size];
  int start = ref_build_digits(value, area);
  if (value < 0) append(buffer, "-");
  append(buffer, ref_text(area + start, ref_digit_area_size - start));
}

void ref_write_float(ref_print_buffer &buffer, double value) {
  // 24 bytes is the most ref_format_float writes. It adds no terminating zero, so the returned
  // length bounds the text.
  char text[24];
  append(buffer, ref_text(text, static_cast<int64_t>(ref_format_float(value, text))));
}
