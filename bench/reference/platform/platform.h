// The runtime the reference programs load: a CPU device, named globals, argument recording, a
// fault trace, aligned allocation and a formatted print on a C stream. Plain C-callable functions,
// so that the programs depend on nothing but their names and signatures.
#pragma once

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Runs when a global is created; what it returns is the global's value.
typedef void *(*platform_initialiser)(void);
// Runs at teardown with the value the initialiser returned.
typedef void (*platform_destroyer)(void *value);

// The CPU device that is current, or null when none has been acquired (or it was released).
void *platform_current_device(void);

// Creates the global named by the name_len bytes at name, unless one of that name exists: runs
// initialiser now and destroyer on platform_teardown_globals.
void platform_create_global(const char *name, size_t name_len, platform_initialiser initialiser,
                            platform_destroyer destroyer);

// Returns the current CPU device, creating it and making it current when there is none.
void *platform_acquire_device(void);

// Releases a device from platform_acquire_device; it is no longer current.
void platform_release_device(void *device);

// Keeps the command line; argv must outlive the process's use of the runtime.
void platform_record_arguments(int argc, char **argv);

// From now on SIGILL, SIGSEGV, SIGBUS and SIGFPE write a stack trace to standard error and then
// end the process by the same signal.
void platform_install_fault_trace(void);

// Destroys every global, newest first.
void platform_teardown_globals(void);

// At least size bytes aligned to alignment (a power of two), or null when memory is exhausted.
void *platform_aligned_alloc(size_t alignment, size_t size);

// Returns storage from platform_aligned_alloc.
void platform_aligned_free(void *data);

// printf-style print to stream.
void platform_fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
#ifdef __cplusplus
}
#endif
