// One value's check of the float writer, shared by the tests and the libFuzzer target: its digits
// and exponent against std::to_chars, and its text read back.
#pragma once

#include <string>

namespace zel::test {

struct float_check {
  std::string problem;  // empty when the writer passed; otherwise one line naming value and fault
  bool settled_tie;     // passed through the halfway rule rather than by agreeing with to_chars
};

// For a finite nonzero value: ref_float_to_decimal must give the digits and exponent of
// std::to_chars's shortest output, or differ from them only where the value lies exactly halfway
// between two shortest candidates (to_chars then takes the even one, the writer the larger one);
// and the text of ref_format_float must fit in 24 bytes and read back as the same value.
float_check check_against_to_chars(double value);

}  // namespace zel::test
