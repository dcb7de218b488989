// zel runtime: growable arrays of floats and booleans.
//
// A header is three words: data (null while cap is 0), len, cap; 0 <= len <= cap and cap is 0 or
// 8 * 2^k. In the collected builds the header is a scanned object, so the collector finds the
// current buffer through data, and every buffer is a raw object that it never looks into.
// Indices are checked against len, not cap, unless the build is unchecked.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zel_text.h"
#if ZEL_COLLECTED
#include "zel_heap.h"
#endif

struct A_float {
  double *data;
  int64_t len;
  int64_t cap;
};

struct A_bool {
  bool *data;  // one byte per element, exactly 1 or 0
  int64_t len;
  int64_t cap;
};

static inline void *zel_array_block(uint64_t size, int raw) {
#if ZEL_COLLECTED
  return zel_gcalloc(size, raw);
#else
  (void)raw;
  return zel_alloc(size);
#endif
}

template <class Array>
static inline Array *zel_array_new() {
  Array *array = static_cast<Array *>(zel_array_block(sizeof(Array), 0));
  array->data = nullptr;
  array->len = 0;
  array->cap = 0;
  return array;
}

// Doubles the capacity (8 for the first buffer). The old buffer is not released: in the
// collected builds nothing refers to it once data moves on, and a later collection frees it.
template <class Array>
static void zel_array_grow(Array *array) {
  using Element = std::remove_pointer_t<decltype(array->data)>;
  constexpr int64_t max_len = INT64_MAX / 2 / static_cast<int64_t>(sizeof(Element));
  if (array->len > max_len) zel_fatal("out of memory");  // the byte size would overflow
  int64_t cap = array->len == 0 ? 8 : array->len * 2;
  // The header still refers to the old buffer, so it survives a collection run by this request.
  auto *buffer = static_cast<Element *>(zel_array_block(cap * sizeof(Element), 1));
  if (array->len > 0) std::memcpy(buffer, array->data, array->len * sizeof(Element));
  array->data = buffer;
  array->cap = cap;
}

template <class Array, class Element>
static inline void zel_array_push(Array *array, Element value) {
  if (array->len == array->cap) zel_array_grow(array);
  array->data[array->len] = value;
  array->len += 1;
}

// Locates one element: a single unsigned comparison covers negative indices too.
template <class Array>
static inline auto *zel_array_at(Array *array, int64_t index) {
#if ZEL_CHECKED
  if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(array->len)) [[unlikely]] {
    zel_oob(index, array->len);
  }
#endif
  return &array->data[index];
}

static inline A_float *A_float_new() {
  return zel_array_new<A_float>();
}
static inline void A_float_push(A_float *a, double v) {
  zel_array_push(a, v);
}
static inline double A_float_get(A_float *a, int64_t i) {
  return *zel_array_at(a, i);
}
static inline void A_float_set(A_float *a, int64_t i, double v) {
  *zel_array_at(a, i) = v;
}
// An in-place update reads and writes the element it located with one check.
static inline double *A_float_ref(A_float *a, int64_t i) {
  return zel_array_at(a, i);
}

static inline A_bool *A_bool_new() {
  return zel_array_new<A_bool>();
}
static inline void A_bool_push(A_bool *a, bool v) {
  zel_array_push(a, v);
}
static inline bool A_bool_get(A_bool *a, int64_t i) {
  return *zel_array_at(a, i);
}
static inline void A_bool_set(A_bool *a, int64_t i, bool v) {
  *zel_array_at(a, i) = v;
}
