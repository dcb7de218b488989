// zel runtime: the collected heap and its conservative, non-moving mark-and-sweep collector.
//
// Invariants:
//   - After a collection the object table is sorted by base; entries appended since then follow
//     in allocation order. The binary search of zel_markword relies on this sorted prefix, which
//     is why every collection sorts first.
//   - The mark stack is empty and every marked flag is 0 outside a collection: marks exist only
//     between the marking and the sweep of one collection.
//   - The object table and the mark stack live in C-heap memory outside the collected heap; they
//     grow by doubling, never shrink and are never freed.
//
// The roots are the machine stack from the collector's own frame up to zel_stack_base + 64 (the
// registers are spilled onto it by setjmp), the ranges registered with zel_add_root, and the
// words of every reached scanned object. A raw object survives while referenced but is never
// looked into, so it must never hold the only reference to another object.
//
// ZEL_GC_TORTURE (tests only) collects before every allocation, so that a reference the
// collector cannot see is freed at once instead of by luck much later.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "zel_text.h"

#if !ZEL_COLLECTED
#error "zel_heap.h belongs to the collected builds"
#endif
#ifndef ZEL_GC_TORTURE
#define ZEL_GC_TORTURE 0
#endif

// One allocation of the collected heap.
struct zel_obj {
  void *base;      // the block as the C heap returned it
  uint64_t size;   // the requested size, at least 1
  uint8_t marked;  // 1 only between marking and sweep, for a reached object
  uint8_t raw;     // 1: never scanned; 0: every aligned word is a possible reference
};

// A registered root range: the program's globals, one word each.
struct zel_root {
  void *address;
  uint64_t size;
};

static constexpr uint64_t zel_min_thresh = 33554432;  // 32 MiB
static constexpr int32_t zel_max_roots = 512;
static constexpr uint64_t zel_first_table_cap = 65536;
static constexpr uint64_t zel_first_mark_cap = 4096;
static constexpr uintptr_t zel_stack_slack = 64;

static zel_obj *zel_objs = nullptr;
static uint64_t zel_nobj = 0;
static uint64_t zel_capobj = 0;
static uint64_t zel_since = 0;
static uint64_t zel_thresh = zel_min_thresh;
static uint64_t zel_ncollect = 0;
static void *zel_stack_base = nullptr;
static zel_root zel_roots[zel_max_roots];
static int32_t zel_nroots = 0;
static zel_obj **zel_mstack = nullptr;
static uint64_t zel_msp = 0;
static uint64_t zel_mcap = 0;

// A dropped root would let the collector free live objects, so a full table ends the run.
static inline void zel_add_root(void *address, uint64_t size) {
  if (zel_nroots >= zel_max_roots) zel_fatal("root table full (512 ranges)");
  zel_roots[zel_nroots] = zel_root{address, size};
  zel_nroots += 1;
}

static int zel_cmp(const void *a, const void *b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(static_cast<const zel_obj *>(a)->base);
  uintptr_t y = reinterpret_cast<uintptr_t>(static_cast<const zel_obj *>(b)->base);
  return x < y ? -1 : (x > y ? 1 : 0);
}

static void zel_push_mark(zel_obj *entry) {
  if (zel_msp == zel_mcap) {
    uint64_t cap = zel_msp == 0 ? zel_first_mark_cap : zel_msp * 2;
    void *grown = std::realloc(zel_mstack, cap * sizeof(zel_obj *));
    if (grown == nullptr) zel_fatal("out of memory");
    zel_mstack = static_cast<zel_obj **>(grown);
    zel_mcap = cap;
  }
  zel_mstack[zel_msp] = entry;
  zel_msp += 1;
}

// Any bit pattern may arrive here: a word that points into no object is ignored.
static void zel_markword(uint64_t word) {
  uint64_t lo = 0, hi = zel_nobj;  // lo ends as the count of entries with base <= word
  while (hi > lo) {
    uint64_t mid = (lo + hi) / 2;
    if (reinterpret_cast<uint64_t>(zel_objs[mid].base) <= word) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return;
  zel_obj *entry = &zel_objs[lo - 1];
  // Interior words keep an object alive; base + size belongs to whatever lies beyond it.
  if (word - reinterpret_cast<uint64_t>(entry->base) >= entry->size) return;
  if (entry->marked) return;
  entry->marked = 1;
  if (entry->raw) return;
  zel_push_mark(entry);
}

// Reads the whole aligned words of [start, end). The stack part of a scan reads other frames'
// memory, including slots that are uninitialised or poisoned by design, so it is not checked.
__attribute__((no_sanitize_address)) static void zel_scan_range(uintptr_t start, uintptr_t end) {
  for (uintptr_t p = (start + 7) & ~uintptr_t{7}; p + 8 <= end && p + 8 > p; p += 8) {
    zel_markword(*reinterpret_cast<const uint64_t *>(p));
  }
}

// zel_markword may move the mark stack, so it is read afresh for every pop.
static void zel_drain() {
  while (zel_msp != 0) {
    zel_msp -= 1;
    zel_obj *entry = zel_mstack[zel_msp];
    uintptr_t base = reinterpret_cast<uintptr_t>(entry->base);
    zel_scan_range(base, base + entry->size);
  }
}

// Out of line so that its local lies below zel_gc_collect's register spill, which the scan
// therefore covers; it reaches 64 bytes past the entry's frame address.
__attribute__((noinline, no_sanitize_address)) static void zel_scan_stack() {
  volatile char depth = 0;
  zel_scan_range(reinterpret_cast<uintptr_t>(&depth),
                 reinterpret_cast<uintptr_t>(zel_stack_base) + zel_stack_slack);
  zel_drain();
}

__attribute__((noinline)) static void zel_gc_collect() {
  // Spill: callee-saved registers may hold the only reference to an object. setjmp stores them
  // in this frame, above zel_scan_stack's; nothing ever jumps back.
  std::jmp_buf registers;
  setjmp(registers);
  // glibc stores the frame-pointer register mangled in the jump buffer, and without frame
  // pointers that register may hold a reference; this makes the compiler save every callee-saved
  // register in this frame as well.
  __builtin_unwind_init();

  // Sort, so that zel_markword can binary-search the whole table. Before the first allocation
  // the table is still null, which qsort may not be given.
  if (zel_nobj > 1) std::qsort(zel_objs, zel_nobj, sizeof(zel_obj), zel_cmp);

  zel_scan_stack();

  for (int32_t i = 0; i < zel_nroots; i++) {
    uintptr_t start = reinterpret_cast<uintptr_t>(zel_roots[i].address);
    zel_scan_range(start, start + zel_roots[i].size);
    zel_drain();
  }

  // Sweep: free the unmarked, compact the survivors in place; their order, and so the sort by
  // base, is kept.
  uint64_t kept = 0, live = 0;
  for (uint64_t i = 0; i < zel_nobj; i++) {
    zel_obj entry = zel_objs[i];
    if (entry.marked) {
      entry.marked = 0;
      zel_objs[kept] = entry;
      kept += 1;
      live += entry.size;
    } else {
      std::free(entry.base);
    }
  }

  // Finish: at least 32 MiB, and at least as much as survived, is handed out before the next.
  zel_ncollect += 1;
  zel_nobj = kept;
  zel_since = 0;
  zel_thresh = live > zel_min_thresh ? live : zel_min_thresh;
}

// Without a recorded stack base the stack cannot be scanned, and a collection would free
// objects that only the stack refers to.
static inline void zel_collect_if_scannable() {
  if (zel_stack_base != nullptr) zel_gc_collect();
}

static inline void *zel_request(uint64_t n, int raw) {
  return raw ? std::malloc(n) : std::calloc(1, n);
}

static void zel_grow_table() {
  uint64_t cap = zel_nobj == 0 ? zel_first_table_cap : zel_nobj * 2;
  void *grown = std::realloc(zel_objs, cap * sizeof(zel_obj));
  if (grown == nullptr) zel_fatal("out of memory");
  zel_objs = static_cast<zel_obj *>(grown);
  zel_capobj = cap;
}

static void *zel_gcalloc(uint64_t size, int raw) {
  uint64_t n = size == 0 ? 1 : size;
  // The allocation that carries zel_since across the threshold does not collect; the next does.
  if (ZEL_GC_TORTURE || zel_since >= zel_thresh) zel_collect_if_scannable();
  void *block = zel_request(n, raw);
  if (block == nullptr) {
    zel_collect_if_scannable();
    block = zel_request(n, raw);
    if (block == nullptr) zel_fatal("out of memory");
  }
  // The block is recorded only after every collection above, so none of them can see it.
  if (zel_nobj == zel_capobj) zel_grow_table();
  zel_since += n;
  zel_objs[zel_nobj] = zel_obj{block, n, 0, static_cast<uint8_t>(raw)};
  zel_nobj += 1;
  return block;
}
