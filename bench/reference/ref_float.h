// Shortest float text of the reference programs: the fewest decimal digits that read back as the
// same double, found with integer arithmetic only (Dragonbox, 64-bit). Shares nothing with
// runtime/, whose float text is a different format.
#pragma once

#include <cstddef>
#include <cstdint>

// A positive decimal value in scientific form: d1.d2...dn x 10^exponent, where d1 d2 ... dn are the
// decimal digits of `digits` (n of them, d1 != 0, dn != 0). So 1.5 is {15, 0}, 100 is {1, 2},
// 0.25 is {25, -1} and the smallest subnormal is {5, -324}.
struct ref_decimal {
  uint64_t digits;
  int32_t exponent;
};

// For a finite, nonzero value: the shortest digits that convert back to value (ties between two
// equally near candidates go to the larger one) and their scientific exponent. The sign is ignored.
ref_decimal ref_float_to_decimal(double value);

// Writes the complete text of value into out: sign, digits in the plain, leading-zero or exponent
// layout, or one of "nan", "inf", "-inf", "0.0", "-0.0". Writes at most 24 bytes and no
// terminating zero byte; returns the number of bytes written.
size_t ref_format_float(double value, char *out);
