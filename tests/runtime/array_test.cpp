// Growable arrays in the build mode this program is compiled for: growth, index checks, and what
// a fresh buffer holds. The same source is built for the collected, unchecked and uncollected
// runtimes. No stack base is recorded, so the collected runtime never collects here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zel_array.h"

namespace {

// What a typed test needs to know of one element kind; element i of a test array is value(i).
struct Floats {
  using Array = A_float;
  static A_float *create() { return A_float_new(); }
  static double value(int64_t i) { return 0.25 + static_cast<double>(i); }
  static void push(A_float *a, int64_t i) { A_float_push(a, value(i)); }
  static bool holds(A_float *a, int64_t i) { return A_float_get(a, i) == value(i); }
  static void get(A_float *a, int64_t i) { static_cast<void>(A_float_get(a, i)); }
  static void set(A_float *a, int64_t i) { A_float_set(a, i, 1.0); }
};

struct Bools {
  using Array = A_bool;
  static A_bool *create() { return A_bool_new(); }
  static bool value(int64_t i) { return i % 3 != 1; }
  static void push(A_bool *a, int64_t i) { A_bool_push(a, value(i)); }
  // The stored byte itself, since a boolean must be stored as exactly 1 or 0.
  static bool holds(A_bool *a, int64_t i) {
    return reinterpret_cast<const unsigned char *>(a->data)[i] == (value(i) ? 1 : 0) &&
           A_bool_get(a, i) == value(i);
  }
  static void get(A_bool *a, int64_t i) { static_cast<void>(A_bool_get(a, i)); }
  static void set(A_bool *a, int64_t i) { A_bool_set(a, i, true); }
};

template <class Kind>
class Arrays : public testing::Test {
 protected:
  using Array = typename Kind::Array;
  static constexpr uint64_t element_size = sizeof(*Array{}.data);

  static Array *filled(int64_t count) {
    Array *array = Kind::create();
    for (int64_t i = 0; i < count; i++) Kind::push(array, i);
    return array;
  }
};

using Kinds = testing::Types<Floats, Bools>;
TYPED_TEST_SUITE(Arrays, Kinds);

#if ZEL_COLLECTED
// The size and kind under which the heap recorded a block.
const zel_obj *entry_of(const void *block) {
  for (uint64_t i = 0; i < zel_nobj; i++) {
    if (zel_objs[i].base == block) return &zel_objs[i];
  }
  return nullptr;
}
#endif

TYPED_TEST(Arrays, CapacityDoublesFromEightWhenLengthReachesIt) {
  struct Growth {
    int64_t appends;
    int64_t cap;
  };
  const Growth growths[] = {{0, 0},   {1, 8},   {8, 8},   {9, 16},
                            {16, 16}, {17, 32}, {33, 64}, {1000, 1024}};
  for (const Growth &g : growths) {
    SCOPED_TRACE(testing::Message() << g.appends << " appends");
    auto *array = TestFixture::filled(g.appends);
    EXPECT_EQ(array->len, g.appends);
    EXPECT_EQ(array->cap, g.cap);
    EXPECT_EQ(array->data == nullptr, g.cap == 0);
    for (int64_t i = 0; i < g.appends; i++) ASSERT_TRUE(TypeParam::holds(array, i)) << i;
#if ZEL_COLLECTED
    const zel_obj *header = entry_of(array);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->size, 24u);
    EXPECT_EQ(header->raw, 0);
    if (g.cap > 0) {
      const zel_obj *buffer = entry_of(array->data);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(buffer->size, g.cap * TestFixture::element_size);
      EXPECT_EQ(buffer->raw, 1);
    }
#endif
  }
}

#if !ZEL_COLLECTED
TYPED_TEST(Arrays, FreshBufferReadsZeroBeyondLength) {
  for (int64_t appends : {1, 9, 17, 100}) {
    SCOPED_TRACE(testing::Message() << appends << " appends");
    auto *array = TestFixture::filled(appends);
    const auto *bytes = reinterpret_cast<const unsigned char *>(array->data);
    for (uint64_t b = appends * TestFixture::element_size;
         b < array->cap * TestFixture::element_size; b++) {
      ASSERT_EQ(bytes[b], 0) << "byte " << b;
    }
  }
}
#endif

#if ZEL_CHECKED
TYPED_TEST(Arrays, IndexOutsideTheLengthEndsTheRun) {
  struct Access {
    int64_t appends;
    int64_t index;
  };
  const Access accesses[] = {{0, 0}, {9, 9},         {9, 15},       {5, -1},
                             {5, 5}, {5, INT64_MIN}, {1, INT64_MAX}};
  for (const Access &a : accesses) {
    SCOPED_TRACE(testing::Message() << a.appends << " appends, index " << a.index);
    auto *array = TestFixture::filled(a.appends);
    std::string line = "^runtime error: index " + std::to_string(a.index) +
                       " out of range \\(length " + std::to_string(a.appends) + "\\)\n$";
    EXPECT_EXIT(TypeParam::get(array, a.index), testing::ExitedWithCode(1), line);
    EXPECT_EXIT(TypeParam::set(array, a.index), testing::ExitedWithCode(1), line);
  }
}
#else
TYPED_TEST(Arrays, UncheckedStoreBetweenLengthAndCapacityLeavesTheLength) {
  auto *array = TestFixture::filled(9);
  TypeParam::set(array, 12);
  EXPECT_EQ(array->len, 9);
  EXPECT_EQ(array->cap, 16);
  EXPECT_EQ(array->data[12], 1);
}
#endif

// Headers past any real array: the doubled byte size would not fit a signed 64-bit count (for the
// larger lengths it would even wrap round to a small number), so growth must refuse before it
// requests or copies anything.
TYPED_TEST(Arrays, GrowthWhoseByteSizeWouldOverflowRunsOutOfMemory) {
  const int64_t longest = INT64_MAX / 2 / static_cast<int64_t>(TestFixture::element_size);
  alignas(8) static unsigned char old_buffer[8];
  for (int64_t len : {longest + 1, longest * 2, INT64_MAX}) {
    SCOPED_TRACE(testing::Message() << "length " << len);
    auto *array = TypeParam::create();
    array->data = reinterpret_cast<decltype(array->data)>(old_buffer);
    array->len = len;
    array->cap = len;
    EXPECT_EXIT(TypeParam::push(array, 0), testing::ExitedWithCode(1),
                "^runtime error: out of memory\n$");
  }
}

}  // namespace
