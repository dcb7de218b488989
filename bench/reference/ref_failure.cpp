// The two failure reports: the abort report through a print call, the assertion report through
// the platform's formatted print on a stream; both end in a trap.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform.h"
#include "ref_frame.h"
#include "ref_frame_parts.h"

namespace {

// Bounded text for the assertion report's message, zero-terminated when done.
constexpr int64_t message_capacity = 2048;
struct message_buffer {
  char bytes[message_capacity];
  int64_t count = 0;

  void add(ref_text text) {
    int64_t room = message_capacity - 1 - count;
    int64_t len = text.len < room ? text.len : room;
    memcpy(bytes + count, text.bytes, static_cast<size_t>(len));
    count += len;
  }
  void add(int64_t value) {
    char area[ref_digit_area_size];
    int start = ref_build_digits(value, area);
    if (value < 0) add("-");
    add(ref_text(area + start, ref_digit_area_size - start));
  }
  const char *terminated() {
    bytes[count] = '\0';
    return bytes;
  }
};

}  // namespace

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
  FILE *stream = ref_open_stream_on_duplicate(STDOUT_FILENO);
  if (stream != nullptr) {
    platform_fprintf(stream, "At: %s:%llu:%llu: Assert Error: %s\n", where.path,
                     static_cast<unsigned long long>(where.line),
                     static_cast<unsigned long long>(where.column), message.terminated());
    fclose(stream);
  }
  __builtin_trap();
}
