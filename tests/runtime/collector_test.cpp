// The collected heap and its collector, driven directly: what keeps an object alive, what a
// collection leaves behind, when one runs, and how the tables grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "zel_array.h"
#include "zel_heap.h"
#include "heap_probe.h"

namespace {

using zel_probe::address;
using zel_probe::allocate;
using zel_probe::collect;
using zel_probe::Hidden;
using zel_probe::plant;
using zel_probe::recorded;

class Collector : public zel_probe::HeapTest {};

// Registered roots live outside the collected heap, like a program's globals.
uint64_t root_words[4];

struct Reference {
  uint64_t size;   // requested size of the object
  int64_t offset;  // where the planted word points, relative to the object's base
  bool survives;
};

const Reference references[] = {
    {16, 0, true}, {16, 5, true}, {16, 15, true}, {16, 16, false}, {16, -1, false},
    {1, 0, true},  {1, 1, false}, {0, 0, true},   {0, 1, false},   {4096, 4095, true},
};

TEST_F(Collector, WordOnTheStackKeepsTheObjectItPointsInto) {
  zel_stack_base = __builtin_frame_address(0);
  [[maybe_unused]] volatile uint64_t stack_word = 0;  // read only by the collector's scan
  for (const Reference &r : references) {
    SCOPED_TRACE(testing::Message() << "size " << r.size << ", offset " << r.offset);
    Hidden object = allocate(r.size, 1);
    stack_word = address(object, r.offset);
    collect();
    EXPECT_EQ(recorded(object), r.survives);
    stack_word = 0;
  }
}

TEST_F(Collector, WordInARootRangeKeepsTheObjectItPointsInto) {
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&root_words[0], 8);
  for (const Reference &r : references) {
    SCOPED_TRACE(testing::Message() << "size " << r.size << ", offset " << r.offset);
    Hidden object = allocate(r.size, 0);
    root_words[0] = address(object, r.offset);
    collect();
    EXPECT_EQ(recorded(object), r.survives);
    root_words[0] = 0;
  }
}

}  // namespace

// A collection entered with the only reference to an object in one callee-saved register: the
// register is loaded outside the compiler's view, so no frame of the test holds a copy.
extern "C" __attribute__((noinline)) void collect_from_registers() {
  zel_probe::collect();
}

#define ZEL_COLLECT_WITH(reg)                                           \
  extern "C" __attribute__((naked)) void collect_with_##reg(uint64_t) { \
    asm("push %" #reg "\n\tmov %rdi, %" #reg                            \
        "\n\txor %edi, %edi\n\txor %eax, %eax\n\t"                      \
        "call collect_from_registers\n\tpop %" #reg "\n\tret");         \
  }
ZEL_COLLECT_WITH(rbx)
ZEL_COLLECT_WITH(rbp)
ZEL_COLLECT_WITH(r12)
ZEL_COLLECT_WITH(r13)
ZEL_COLLECT_WITH(r14)
ZEL_COLLECT_WITH(r15)
#undef ZEL_COLLECT_WITH

namespace {

TEST_F(Collector, CalleeSavedRegisterKeepsTheObjectItPointsInto) {
  struct Register {
    const char *name;
    void (*collect_with)(uint64_t);
  };
  const Register registers[] = {{"rbx", collect_with_rbx}, {"rbp", collect_with_rbp},
                                {"r12", collect_with_r12}, {"r13", collect_with_r13},
                                {"r14", collect_with_r14}, {"r15", collect_with_r15}};
  zel_stack_base = __builtin_frame_address(0);
  for (const Register &r : registers) {
    SCOPED_TRACE(r.name);
    Hidden kept = allocate(16, 1);
    zel_probe::clear_stack();
    r.collect_with(address(kept, 8));
    EXPECT_TRUE(recorded(kept));
    Hidden dropped = allocate(16, 1);
    zel_probe::clear_stack();
    r.collect_with(0);
    EXPECT_FALSE(recorded(dropped));
    EXPECT_FALSE(recorded(kept));
  }
}

TEST_F(Collector, RootRangeIsReadInWholeAlignedWords) {
  struct Range {
    uint64_t start;  // byte offset of the range in root_words
    uint64_t size;
    uint64_t slot;  // the word of root_words that holds the reference
    bool survives;
  };
  const Range ranges[] = {
      {0, 8, 0, true},   {0, 16, 1, true},  {0, 12, 1, false}, {0, 0, 0, false},
      {1, 16, 0, false}, {1, 16, 1, true},  {1, 15, 1, true},  {1, 14, 1, false},
      {7, 9, 1, true},   {9, 16, 1, false}, {9, 23, 2, true},
  };
  zel_stack_base = __builtin_frame_address(0);
  for (const Range &range : ranges) {
    SCOPED_TRACE(testing::Message()
                 << "start " << range.start << ", size " << range.size << ", slot " << range.slot);
    zel_nroots = 0;
    zel_add_root(reinterpret_cast<char *>(root_words) + range.start, range.size);
    Hidden object = allocate(24, 1);
    root_words[range.slot] = address(object);
    collect();
    EXPECT_EQ(recorded(object), range.survives);
    root_words[range.slot] = 0;
  }
}

TEST_F(Collector, OnlyScannedObjectsAreLookedInto) {
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&root_words[0], 8);
  for (int raw : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "raw container " << raw);
    Hidden container = allocate(16, raw);
    Hidden inner = allocate(16, 0);
    plant(container, 1, address(inner));
    root_words[0] = address(container);
    collect();
    EXPECT_TRUE(recorded(container));
    EXPECT_EQ(recorded(inner), raw == 0);
    root_words[0] = 0;
  }
}

TEST_F(Collector, CollectingAnEmptyTableResetsTheCounters) {
  zel_stack_base = __builtin_frame_address(0);
  zel_thresh = 5;
  zel_since = 77;
  collect();
  EXPECT_EQ(zel_ncollect, 1u);
  EXPECT_EQ(zel_nobj, 0u);
  EXPECT_EQ(zel_since, 0u);
  EXPECT_EQ(zel_thresh, 33554432u);
}

using Entry = std::tuple<uint64_t, uint64_t, uint8_t>;  // base, size, raw

__attribute__((noinline)) std::vector<Entry> table_by_base() {
  std::vector<Entry> entries;
  for (uint64_t i = 0; i < zel_nobj; i++) {
    const zel_obj &e = zel_objs[i];
    EXPECT_EQ(e.marked, 0) << "entry " << i;
    entries.emplace_back(reinterpret_cast<uint64_t>(e.base), e.size, e.raw);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A large block first: it comes from a separate mapping above the small ones, so the table is
// out of address order when the collection starts.
TEST_F(Collector, CollectionThatFreesNothingKeepsEveryEntrySorted) {
  struct Heap {
    std::vector<uint64_t> sizes;
    uint64_t threshold;
  };
  const Heap heaps[] = {
      {{41943040, 24, 1, 4096}, 41943040 + 24 + 1 + 4096},
      {{33554433}, 33554433},
      {{24, 8, 1000, 16}, 33554432},
  };
  for (const Heap &heap : heaps) {
    SCOPED_TRACE(testing::Message() << heap.sizes.size() << " objects");
    zel_probe::reset_heap();
    zel_stack_base = __builtin_frame_address(0);
    zel_add_root(root_words, sizeof root_words);
    for (uint64_t i = 0; i < heap.sizes.size(); i++) {
      root_words[i] = address(allocate(heap.sizes[i], static_cast<int>((i + 1) % 2)));
    }
    std::vector<Entry> before = table_by_base();
    collect();
    std::vector<Entry> after;
    for (uint64_t i = 0; i < zel_nobj; i++) {
      after.emplace_back(reinterpret_cast<uint64_t>(zel_objs[i].base), zel_objs[i].size,
                         zel_objs[i].raw);
    }
    EXPECT_EQ(after, before);  // every entry, in address order
    EXPECT_EQ(table_by_base(), before);
    EXPECT_EQ(zel_thresh, heap.threshold);
    std::fill(std::begin(root_words), std::end(root_words), 0);
  }
}

TEST_F(Collector, ThresholdIsTestedBeforeTheNewBlockIsCounted) {
  struct Trigger {
    bool stack_base;
    uint64_t since;  // zel_since before the request, with zel_thresh at 4096
    uint64_t size;
    bool collects;
  };
  const Trigger triggers[] = {
      {true, 4095, 10, false},
      {true, 4096, 10, true},
      {true, 4097, 10, true},
      {true, 4096, 0, true},
      {true, 4095, 0, false},
      {false, 4096, 10, false},
      {false, UINT64_MAX - 100, 10, false},
  };
  for (const Trigger &t : triggers) {
    SCOPED_TRACE(testing::Message() << "since " << t.since << ", size " << t.size);
    zel_probe::reset_heap();
    zel_stack_base = t.stack_base ? __builtin_frame_address(0) : nullptr;
    zel_thresh = 4096;
    zel_since = t.since;
    Hidden block = allocate(t.size, 0);
    uint64_t recorded_size = t.size == 0 ? 1 : t.size;
    EXPECT_EQ(zel_ncollect, t.collects ? 1u : 0u);
    EXPECT_EQ(zel_thresh, t.collects ? 33554432u : 4096u);
    EXPECT_EQ(zel_since, (t.collects ? 0 : t.since) + recorded_size);
    ASSERT_EQ(zel_nobj, 1u);
    EXPECT_EQ(zel_objs[0].size, recorded_size);
    EXPECT_EQ(reinterpret_cast<uint64_t>(zel_objs[0].base), address(block));
  }
}

TEST_F(Collector, TableGrowsByDoublingAndKeepsItsEntriesInOrder) {
  std::vector<Hidden> blocks;
  for (int i = 0; i < 65536; i++) blocks.push_back(allocate(1 + i % 3, i % 2));
  EXPECT_EQ(zel_capobj, 65536u);
  blocks.push_back(allocate(8, 0));
  EXPECT_EQ(zel_capobj, 131072u);
  ASSERT_EQ(zel_nobj, blocks.size());
  for (uint64_t i = 0; i < zel_nobj; i++) {
    const zel_obj &e = zel_objs[i];
    ASSERT_EQ(reinterpret_cast<uint64_t>(e.base), address(blocks[i])) << "entry " << i;
    ASSERT_EQ(e.size, i == 65536 ? 8 : 1 + i % 3) << "entry " << i;
    ASSERT_EQ(e.raw, i == 65536 ? 0 : i % 2) << "entry " << i;
    ASSERT_EQ(e.marked, 0) << "entry " << i;
  }
}

// One scanned object holds `width` scanned children, each holding a raw grandchild: scanning the
// parent pushes every child at once. Unreachable pairs of the same shape lie in between.
__attribute__((noinline)) std::vector<Hidden> build_fan(uint64_t width) {
  std::vector<Hidden> garbage;
  Hidden parent = allocate(width * 8, 0);
  root_words[0] = address(parent);
  for (uint64_t i = 0; i < width; i++) {
    Hidden child = allocate(8, 0);
    plant(child, 0, address(allocate(1, 1)));
    plant(parent, i, address(child));
    if (i % 100 == 0) {
      garbage.push_back(allocate(8, 0));
      garbage.push_back(allocate(1, 1));
      plant(garbage[garbage.size() - 2], 0, address(garbage.back()));
    }
  }
  return garbage;
}

TEST_F(Collector, MarkStackGrowsByDoublingWithoutLosingReferences) {
  struct Fan {
    uint64_t width;
    uint64_t mark_capacity;
  };
  const Fan fans[] = {{4095, 4096}, {4096, 4096}, {4097, 8192}, {10000, 16384}, {40000, 65536}};
  for (const Fan &fan : fans) {
    SCOPED_TRACE(testing::Message() << "width " << fan.width);
    zel_probe::reset_heap();
    zel_stack_base = __builtin_frame_address(0);
    zel_add_root(&root_words[0], 8);
    std::vector<Hidden> garbage = build_fan(fan.width);
    collect();
    EXPECT_EQ(zel_mcap, fan.mark_capacity);
    EXPECT_EQ(zel_msp, 0u);
    EXPECT_EQ(zel_nobj, 1 + 2 * fan.width);  // parent, children and grandchildren
    for (Hidden g : garbage) EXPECT_FALSE(recorded(g));
    root_words[0] = 0;
  }
}

TEST_F(Collector, RootTableEndsTheRunWhenFull) {
  for (int i = 0; i < 512; i++) zel_add_root(&root_words[i % 4], 8);
  EXPECT_EQ(zel_nroots, 512);
  EXPECT_EXIT(zel_add_root(&root_words[0], 8), testing::ExitedWithCode(1),
              "^runtime error: root table full \\(512 ranges\\)\n$");
}

A_bool *sieve;  // the sieve program's global, registered as it registers it

__attribute__((noinline)) void append_true(A_bool *array, int64_t count) {
  for (int64_t i = 0; i < count; i++) A_bool_push(array, true);
}

// The sieve's fill: the 24-byte header and buffers of 8 up to 2^24 bytes reach the 32 MiB
// threshold, so the request for the last buffer collects; the result text collects again.
TEST_F(Collector, SieveFillCollectsBeforeItsLastGrowthAndAtTheResultText) {
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&sieve, 8);
  sieve = A_bool_new();
  append_true(sieve, 16777216);
  EXPECT_EQ(zel_ncollect, 0u);
  EXPECT_EQ(zel_since, 33554432u + 16);
  EXPECT_EQ(sieve->cap, 16777216);

  append_true(sieve, 1);
  EXPECT_EQ(zel_ncollect, 1u);
  EXPECT_EQ(sieve->cap, 33554432);
  EXPECT_EQ(zel_thresh, 33554432u);  // the header and the 2^24-byte buffer survived
  EXPECT_EQ(zel_since, 33554432u);

  append_true(sieve, 20000001 - 16777217);
  EXPECT_EQ(sieve->len, 20000001);
  EXPECT_EQ(sieve->cap, 33554432);
  EXPECT_EQ(zel_ncollect, 1u);

  zel_probe::clear_stack();
  zel_text count = zel_str_i(sieve->len);
  EXPECT_EQ(zel_ncollect, 2u);
  EXPECT_EQ(std::string(count.ptr, count.len), "20000001");
  // The header, the current buffer and the text: every replaced buffer has been freed.
  EXPECT_EQ(zel_nobj, 3u);
  EXPECT_TRUE(A_bool_get(sieve, 0));
  EXPECT_TRUE(A_bool_get(sieve, 1));
  EXPECT_TRUE(A_bool_get(sieve, 20000000));
}

}  // namespace
