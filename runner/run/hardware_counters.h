// The processor's own counts of the cycles and instructions of each timed run, taken with
// perf_event_open where the machine offers it. Many virtual machines do not; the runs are then
// the same as without counters, and the report says the counters are not available.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "schedule.h"

namespace zel {

// Counters that follow every program the runner starts from now on, counting only in user mode
// and only after the program's exec.
class HardwareCounters {
 public:
  struct Reading {
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;
  };

  // Nothing where the machine has no such counters or may not open them.
  static std::unique_ptr<HardwareCounters> open();
  ~HardwareCounters();
  HardwareCounters(const HardwareCounters &) = delete;
  HardwareCounters &operator=(const HardwareCounters &) = delete;

  // The totals over the programs that have ended so far; the difference of two readings is what
  // the runs between them cost.
  std::optional<Reading> read() const;

 private:
  HardwareCounters(int cycles_fd, int instructions_fd)
      : cycles_fd_(cycles_fd), instructions_fd_(instructions_fd) {}
  int cycles_fd_;
  int instructions_fd_;
};

// Runs through another executor and, given counters, adds each run's cycles and instructions to
// its measurement. Without counters it passes the measurement on unchanged.
class HardwareCountingExecutor : public Executor {
 public:
  HardwareCountingExecutor(Executor &inner, const HardwareCounters *counters)
      : inner_(inner), counters_(counters) {}
  Measurement run(const SelectedProgram &selected) override;
  std::optional<double> probe(const SelectedProgram &selected) override {
    return inner_.probe(selected);
  }
  std::optional<CpuChoice> follow_fast_cpu() override { return inner_.follow_fast_cpu(); }
  std::optional<int> cpu(const SelectedProgram &selected) override { return inner_.cpu(selected); }

 private:
  Executor &inner_;
  const HardwareCounters *counters_;
};

}  // namespace zel
