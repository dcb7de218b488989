/*
 * Measures a run by reading two running totals, cycles and user-mode instructions, before and
 * after it and storing the differences. Both counters are opened together or not at all, and the
 * HardwareCounters object owns their descriptors until it is destroyed. HardwareCountingExecutor
 * leaves the run itself to the executor it wraps.
 */
#include "hardware_counters.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace zel {
namespace {

// Disabled in the runner itself, inherited by each program it starts and enabled by that
// program's exec, so the runner's own work between runs never counts.
int open_counter(std::uint64_t config) {
  perf_event_attr attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.size = sizeof attributes;
  attributes.type = PERF_TYPE_HARDWARE;
  attributes.config = config;
  attributes.disabled = 1;
  attributes.inherit = 1;
  attributes.enable_on_exec = 1;
  attributes.exclude_kernel = 1;
  attributes.exclude_hv = 1;
  // Pid 0 and CPU -1 attach the counter to the calling thread on whichever CPU it runs, and
  // inherit carries it to the children created afterwards; so a program has to be started after
  // this call to be counted. The descriptor closes on exec and does not leak into the programs.
  return static_cast<int>(
      syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

std::optional<std::uint64_t> read_counter(int fd) {
  std::uint64_t value = 0;
  // With read_format left at 0 the kernel returns a single 64-bit value, so any other length is a
  // failed read.
  if (::read(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return std::nullopt;
  return value;
}

}  // namespace

std::unique_ptr<HardwareCounters> HardwareCounters::open() {
  int cycles = open_counter(PERF_COUNT_HW_CPU_CYCLES);
  int instructions = cycles < 0 ? -1 : open_counter(PERF_COUNT_HW_INSTRUCTIONS);
  if (cycles < 0 || instructions < 0) {
    // When the second counter fails, the first has no owner yet and must be closed here.
    if (cycles >= 0) close(cycles);
    return nullptr;
  }
  return std::unique_ptr<HardwareCounters>(new HardwareCounters(cycles, instructions));
}

HardwareCounters::~HardwareCounters() {
  close(cycles_fd_);
  close(instructions_fd_);
}

std::optional<HardwareCounters::Reading> HardwareCounters::read() const {
  std::optional<std::uint64_t> cycles = read_counter(cycles_fd_);
  std::optional<std::uint64_t> instructions = read_counter(instructions_fd_);
  if (!cycles || !instructions) return std::nullopt;
  return Reading{*cycles, *instructions};
}

Measurement HardwareCountingExecutor::run(const SelectedProgram &selected) {
  if (!counters_) return inner_.run(selected);
  std::optional<HardwareCounters::Reading> before = counters_->read();
  Measurement measurement = inner_.run(selected);
  std::optional<HardwareCounters::Reading> after = counters_->read();
  // The totals keep growing from run to run, so only a difference belongs to this run: 500 before
  // and 800 after gives 300. If either reading failed, the measurement keeps its fields as the
  // inner executor left them.
  if (before && after) {
    measurement.cycles = after->cycles - before->cycles;
    measurement.retired_instructions = after->instructions - before->instructions;
  }
  return measurement;
}

}  // namespace zel
