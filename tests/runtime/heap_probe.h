// White-box helpers for the tests that drive the collected heap directly. Included by a test
// program built with ZEL_COLLECTED=1, after the runtime headers.
//
// The collector is conservative: any stale word in a dead frame or a callee-saved register that
// happens to hold an object's address keeps that object alive. So the helpers hold addresses
// complemented, create and inspect objects in frames of their own, and wipe the stack before a
// collection; whether an object survives then depends only on the references a test plants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "zel_heap.h"

namespace zel_probe {

// An object's address, complemented so that no scan mistakes it for a reference.
struct Hidden {
  uint64_t complement;
};

// Zeroes 64 KiB of stack below the caller's frame, where the dead frames of its earlier calls lie.
__attribute__((noinline, no_sanitize_address)) inline void clear_stack() {
  uint64_t area[8192];
  volatile uint64_t *words = area;  // stores the compiler may not drop as dead
  for (uint64_t i = 0; i < 8192; i++) words[i] = 0;
}

__attribute__((noinline)) inline Hidden allocate(uint64_t size, int raw) {
  return Hidden{~reinterpret_cast<uint64_t>(zel_gcalloc(size, raw))};
}

// The address of the object plus offset: what a test plants where the collector should find it.
__attribute__((noinline)) inline uint64_t address(Hidden object, int64_t offset = 0) {
  return ~object.complement + static_cast<uint64_t>(offset);
}

// Stores word into the slot-th word of a scanned object.
__attribute__((noinline)) inline void plant(Hidden object, uint64_t slot, uint64_t word) {
  reinterpret_cast<uint64_t *>(~object.complement)[slot] = word;
}

// The object's table entry, or null once the collector has freed it.
__attribute__((noinline)) inline const zel_obj *entry_of(Hidden object) {
  for (uint64_t i = 0; i < zel_nobj; i++) {
    if (reinterpret_cast<uint64_t>(zel_objs[i].base) == ~object.complement) return &zel_objs[i];
  }
  return nullptr;
}

inline bool recorded(Hidden object) {
  return entry_of(object) != nullptr;
}

// A collection that sees only what the test planted: the stack below the caller is wiped first.
__attribute__((noinline)) inline void collect() {
  clear_stack();
  zel_gc_collect();
}

// Frees every block and table and puts the runtime state back to its values at program start.
__attribute__((noinline)) inline void reset_heap() {
  for (uint64_t i = 0; i < zel_nobj; i++) std::free(zel_objs[i].base);
  std::free(zel_objs);
  std::free(zel_mstack);
  zel_objs = nullptr;
  zel_nobj = 0;
  zel_capobj = 0;
  zel_since = 0;
  zel_thresh = zel_min_thresh;
  zel_ncollect = 0;
  zel_stack_base = nullptr;
  zel_nroots = 0;
  zel_mstack = nullptr;
  zel_msp = 0;
  zel_mcap = 0;
}

// Each test starts from a fresh heap with no stack base: a test that lets the collector run sets
// zel_stack_base to its own frame, so that the scan covers the test and nothing of the framework.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_heap();
    clear_stack();  // the addresses just freed must not linger where the next test's frame lies
  }
};

}  // namespace zel_probe
