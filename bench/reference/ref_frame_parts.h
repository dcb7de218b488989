// What the frame's own sources share and the programs never see. The frame is split into
// ref_frame.cpp (start-up, tear-down, printing), ref_list.cpp (preallocated lists) and
// ref_failure.cpp (abort and assertion reports), each a member of its own in the frame's static
// library, so that a program links, and binds in the platform runtime, only what it calls.
#pragma once

#include <stdio.h>

#include "ref_frame.h"

// Decimal digits of value's magnitude, right-aligned in area; returns where they start. A negative
// value is never negated, so the most negative one needs no special case.
constexpr int ref_digit_area_size = 20;
template <class Int>
int ref_build_digits(Int value, char (&area)[ref_digit_area_size]) {
  int start = ref_digit_area_size;
  do {
    int digit = static_cast<int>(value % 10);
    area[--start] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
    value /= 10;
  } while (value != 0);
  return start;
}

// A C stream on a duplicate of fd, or null when fd cannot be duplicated or opened as a stream.
FILE *ref_open_stream_on_duplicate(int fd);
