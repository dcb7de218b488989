// Preallocated lists: one aligned allocation at the final length, one aligned release.
#include <math.h>
#include <string.h>

#include "platform.h"
#include "ref_frame.h"

namespace {

// The element size doubles as the alignment: 1000 doubles ask for 8000 bytes aligned to 8. A null
// result ends in ref_abort, so callers use the pointer unchecked.
void *allocate_elements(int64_t count, size_t element_size) {
  void *data = platform_aligned_alloc(element_size, static_cast<size_t>(count) * element_size);
  if (data == nullptr) ref_abort(ref_here(), "alloc failed: returned a null pointer");
  return data;
}

}  // namespace

ref_list<double> ref_list_new(int64_t count, double fill) {
  ref_list<double> list{static_cast<double *>(allocate_elements(count, sizeof(double))), 0};
  // Zeroed bytes read as 0.0, but -0.0 also compares equal to 0.0, so signbit sends it to the loop
  // that keeps its sign.
  if (fill == 0.0 && !signbit(fill)) {
    memset(list.data, 0, static_cast<size_t>(count) * sizeof(double));
  } else {
    for (int64_t i = 0; i < count; i++) list.data[i] = fill;
  }
  list.len = count;
  return list;
}

ref_list<bool> ref_list_new(int64_t count, bool fill) {
  ref_list<bool> list{static_cast<bool *>(allocate_elements(count, sizeof(bool))), 0};
  memset(list.data, fill ? 1 : 0, static_cast<size_t>(count));
  list.len = count;
  return list;
}

template <class T>
void ref_list_release(const ref_list<T> &list) {
  if (list.len >= 1) platform_aligned_free(list.data);
}
// The header only declares the template, so each element type needs its instantiation here to
// link.
template void ref_list_release(const ref_list<double> &list);
template void ref_list_release(const ref_list<bool> &list);
