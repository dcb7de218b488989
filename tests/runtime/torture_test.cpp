// Large arrays built in a runtime that collects before every allocation: any live block the
// collector misses (a header only in a local or a register, a current buffer, a text in use) is
// freed at once, and the element checks, or the address sanitizer, catch it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zel_array.h"
#include "zel_heap.h"
#include "heap_probe.h"

#if !ZEL_GC_TORTURE
#error "this test needs ZEL_GC_TORTURE=1"
#endif

namespace {

class Torture : public zel_probe::HeapTest {};

A_bool *flags;  // a registered global; the float array is held by locals only

bool recorded(const void *block) {
  for (uint64_t i = 0; i < zel_nobj; i++) {
    if (zel_objs[i].base == block) return true;
  }
  return false;
}

double float_at(int64_t i) {
  return static_cast<double>(i) * 0.5 - 1000.0;
}
bool flag_at(int64_t i) {
  return i % 3 == 0 || i % 7 == 0;
}

TEST_F(Torture, ArraysAndTextsSurviveACollectionAtEveryAllocation) {
  constexpr int64_t count = 1 << 20;
  zel_stack_base = __builtin_frame_address(0);
  zel_add_root(&flags, 8);
  A_float *floats = A_float_new();
  flags = A_bool_new();
  zel_text last = zel_str_i(-1);
  int64_t last_value = -1;
  for (int64_t i = 0; i < count; i++) {
    A_float_push(floats, float_at(i));
    A_bool_push(flags, flag_at(2 * i));
    A_bool_push(flags, flag_at(2 * i + 1));
    if (i % 4099 == 0) {
      // The previous text has lived through every collection since it was made.
      ASSERT_EQ(std::string(last.ptr, last.len), std::to_string(last_value));
      uint64_t collections = zel_ncollect;
      last = zel_str_i(i);
      last_value = i;
      ASSERT_EQ(zel_ncollect, collections + 1);
    }
  }
  ASSERT_EQ(floats->len, count);
  ASSERT_EQ(flags->len, 2 * count);
  for (int64_t i = 0; i < count; i++) ASSERT_EQ(A_float_get(floats, i), float_at(i)) << i;
  for (int64_t i = 0; i < 2 * count; i++) ASSERT_EQ(A_bool_get(flags, i), flag_at(i)) << i;
  EXPECT_EQ(std::string(last.ptr, last.len), std::to_string(last_value));
  for (const void *block :
       {static_cast<const void *>(floats), static_cast<const void *>(flags),
        static_cast<const void *>(floats->data), static_cast<const void *>(flags->data),
        static_cast<const void *>(last.ptr)}) {
    EXPECT_TRUE(recorded(block));
  }
}

}  // namespace
