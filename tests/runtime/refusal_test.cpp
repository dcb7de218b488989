// The collected heap when the C heap refuses a request. This program is linked with malloc,
// calloc and realloc wrapped, so that a test can have requests of one exact size refused; the
// runtime itself is unchanged. Each refusal reports itself on stderr with the number of
// collections run so far, which lets a death test see the order: request, collection, retry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zel_array.h"
#include "zel_heap.h"
#include "heap_probe.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__wrap_malloc(size_t size);
void *__wrap_calloc(size_t count, size_t size);
void *__wrap_realloc(void *block, size_t size);
}

namespace {

uint64_t refused_size = 0;  // requests of exactly this many bytes are refused...
int refusals_left = 0;      // ...this many times
int requests_seen = 0;      // requests of refused_size, refused or not

bool refuse(size_t size) {
  if (size != refused_size) return false;
  requests_seen += 1;
  if (refusals_left == 0) return false;
  refusals_left -= 1;
  std::fprintf(stderr, "refused %zu after %llu collections\n", size,
               static_cast<unsigned long long>(zel_ncollect));
  return true;
}

void refuse_requests(uint64_t size, int times) {
  refused_size = size;
  refusals_left = times;
  requests_seen = 0;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
  return refuse(size) ? nullptr : __real_malloc(size);
}
extern "C" void *__wrap_calloc(size_t count, size_t size) {
  return refuse(count * size) ? nullptr : __real_calloc(count, size);
}
extern "C" void *__wrap_realloc(void *block, size_t size) {
  return refuse(size) ? nullptr : __real_realloc(block, size);
}

namespace {

using zel_probe::allocate;
using zel_probe::Hidden;
using zel_probe::recorded;

class Refusal : public zel_probe::HeapTest {
 protected:
  // A death test's refusals are used up in its child only; the parent must not inherit them.
  void SetUp() override {
    refuse_requests(0, 0);
    HeapTest::SetUp();
  }
};

// Only the stack base decides whether the retry is preceded by a collection: without one the
// stack cannot be scanned, so no collection runs at all.
TEST_F(Refusal, OneRefusalIsFollowedByOneCollectionAndOneRetry) {
  struct Case {
    int raw;
    bool stack_base;
  };
  const Case cases[] = {{1, true}, {0, true}, {1, false}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw << ", stack base " << c.stack_base);
    zel_probe::reset_heap();
    zel_stack_base = c.stack_base ? __builtin_frame_address(0) : nullptr;
    Hidden garbage = allocate(100, 0);
    testing::internal::CaptureStderr();
    refuse_requests(777, 1);
    zel_probe::clear_stack();
    Hidden block = allocate(777, c.raw);
    std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_EQ(requests_seen, 2);
    EXPECT_EQ(reports, "refused 777 after 0 collections\n");
    EXPECT_EQ(zel_ncollect, c.stack_base ? 1u : 0u);
    EXPECT_EQ(recorded(garbage), !c.stack_base);
    EXPECT_TRUE(recorded(block));
    EXPECT_EQ(zel_since, c.stack_base ? 777u : 877u);
  }
}

TEST_F(Refusal, SecondRefusalRunsOutOfMemory) {
  struct Case {
    int raw;
    bool stack_base;
    const char *stderr_text;
  };
  const Case cases[] = {
      {1, true,
       "^refused 777 after 0 collections\nrefused 777 after 1 collections\n"
       "runtime error: out of memory\n$"},
      {0, true,
       "^refused 777 after 0 collections\nrefused 777 after 1 collections\n"
       "runtime error: out of memory\n$"},
      {1, false,
       "^refused 777 after 0 collections\nrefused 777 after 0 collections\n"
       "runtime error: out of memory\n$"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "raw " << c.raw << ", stack base " << c.stack_base);
    zel_probe::reset_heap();
    zel_stack_base = c.stack_base ? __builtin_frame_address(0) : nullptr;
    allocate(100, 0);
    refuse_requests(777, 2);
    EXPECT_EXIT(allocate(777, c.raw), testing::ExitedWithCode(1), c.stderr_text);
  }
}

// The runtime's own tables are not collected memory, so a refused growth ends the run at once.
TEST_F(Refusal, TableThatCannotGrowRunsOutOfMemoryWithoutACollection) {
  zel_stack_base = __builtin_frame_address(0);
  refuse_requests(65536 * sizeof(zel_obj), 1);
  EXPECT_EXIT(allocate(8, 0), testing::ExitedWithCode(1),
              "^refused 1572864 after 0 collections\nruntime error: out of memory\n$");
}

TEST_F(Refusal, MarkStackThatCannotGrowRunsOutOfMemory) {
  zel_stack_base = __builtin_frame_address(0);
  static uint64_t root;
  zel_add_root(&root, 8);
  root = zel_probe::address(allocate(16, 0));
  refuse_requests(4096 * sizeof(zel_obj *), 1);
  EXPECT_EXIT(zel_probe::collect(), testing::ExitedWithCode(1),
              "^refused 32768 after 0 collections\nruntime error: out of memory\n$");
}

// At the longest length that can still double, growth asks the C heap for the doubled size,
// collects and asks again; one element more and it ends the run without asking.
TEST_F(Refusal, ArrayGrowthAtTheLargestByteSizeAsksTheHeap) {
  constexpr int64_t longest_floats = INT64_MAX / 16;
  constexpr int64_t longest_bools = INT64_MAX / 2;
  const std::string asked_twice =
      "^refused 9223372036854775792 after 0 collections\n"
      "refused 9223372036854775792 after 1 collections\nruntime error: out of memory\n$";
  const std::string not_asked = "^runtime error: out of memory\n$";
  alignas(8) static unsigned char old_buffer[8];
  zel_stack_base = __builtin_frame_address(0);

  A_float *floats = A_float_new();
  floats->data = reinterpret_cast<double *>(old_buffer);
  refuse_requests(static_cast<uint64_t>(longest_floats) * 16, 2);
  floats->len = floats->cap = longest_floats;
  EXPECT_EXIT(A_float_push(floats, 1.0), testing::ExitedWithCode(1), asked_twice);
  floats->len = floats->cap = longest_floats + 1;
  EXPECT_EXIT(A_float_push(floats, 1.0), testing::ExitedWithCode(1), not_asked);

  A_bool *bools = A_bool_new();
  bools->data = reinterpret_cast<bool *>(old_buffer);
  refuse_requests(static_cast<uint64_t>(longest_bools) * 2, 2);
  bools->len = bools->cap = longest_bools;
  EXPECT_EXIT(A_bool_push(bools, true), testing::ExitedWithCode(1),
              "^refused 9223372036854775806 after 0 collections\n"
              "refused 9223372036854775806 after 1 collections\nruntime error: out of memory\n$");
  bools->len = bools->cap = longest_bools + 1;
  EXPECT_EXIT(A_bool_push(bools, true), testing::ExitedWithCode(1), not_asked);
}

}  // namespace
