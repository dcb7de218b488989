#include "platform.h"

#include <execinfo.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

struct cpu_device {
  long cores;
};

struct global {
  char *name;
  size_t name_len;
  void *value;
  platform_destroyer destroyer;
  global *older;
};

cpu_device *current_device = nullptr;
global *newest_global = nullptr;
int argument_count = 0;
char **argument_vector = nullptr;

// The handler runs on its own stack so that a fault from an exhausted stack can still be traced.
alignas(16) char fault_stack[64 * 1024];
constexpr int fault_signals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};
constexpr int max_trace_frames = 64;

void write_text(const char *text) {
  size_t len = strlen(text);
  while (len > 0) {
    ssize_t n = write(2, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

const char *signal_name(int signal) {
  switch (signal) {
    case SIGILL:
      return "SIGILL";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    default:
      return "SIGFPE";
  }
}

void trace_fault(int signal) {
  write_text(argument_count > 0 ? argument_vector[0] : "program");
  write_text(": caught ");
  write_text(signal_name(signal));
  write_text(", stack trace:\n");
  void *frames[max_trace_frames];
  backtrace_symbols_fd(frames, backtrace(frames, max_trace_frames), 2);
  // The signal is blocked while this handler runs: it is delivered, now with the default action,
  // as soon as the handler returns, so the process ends by the signal that caused the fault.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal, &default_action, nullptr);
  raise(signal);
}

}  // namespace

extern "C" {

void *platform_current_device(void) {
  return current_device;
}

void platform_create_global(const char *name, size_t name_len, platform_initialiser initialiser,
                            platform_destroyer destroyer) {
  for (global *g = newest_global; g != nullptr; g = g->older) {
    if (g->name_len == name_len && memcmp(g->name, name, name_len) == 0) return;
  }
  auto *created = static_cast<global *>(malloc(sizeof(global)));
  char *name_copy = static_cast<char *>(malloc(name_len));
  if (created == nullptr || name_copy == nullptr) abort();
  memcpy(name_copy, name, name_len);
  *created = {name_copy, name_len, initialiser(), destroyer, newest_global};
  newest_global = created;
}

void *platform_acquire_device(void) {
  if (current_device == nullptr) {
    current_device = static_cast<cpu_device *>(malloc(sizeof(cpu_device)));
    if (current_device == nullptr) abort();
    current_device->cores = sysconf(_SC_NPROCESSORS_ONLN);
  }
  return current_device;
}

void platform_release_device(void *device) {
  if (device == current_device) current_device = nullptr;
  free(device);
}

void platform_record_arguments(int argc, char **argv) {
  argument_count = argc;
  argument_vector = argv;
}

void platform_install_fault_trace(void) {
  // The first backtrace loads the unwinder; done now, a fault under memory pressure still traces.
  void *frame;
  backtrace(&frame, 1);
  stack_t stack{};
  stack.ss_sp = fault_stack;
  stack.ss_size = sizeof fault_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = trace_fault;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : fault_signals) sigaction(signal, &action, nullptr);
}

void platform_teardown_globals(void) {
  while (newest_global != nullptr) {
    global *g = newest_global;
    newest_global = g->older;
    g->destroyer(g->value);
    free(g->name);
    free(g);
  }
}

void *platform_aligned_alloc(size_t alignment, size_t size) {
  // posix_memalign wants at least the alignment of a pointer.
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  void *data = nullptr;
  if (posix_memalign(&data, alignment, size) != 0) return nullptr;
  return data;
}

void platform_aligned_free(void *data) {
  free(data);
}

void platform_fprintf(FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
}
}
