// libFuzzer target for the float writer: every eight input bytes are one double's bit pattern.
// A finite nonzero value must pass the to_chars check; every value must have a text of at most
// 24 bytes. Built and run by tools/fuzz-float.sh.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "float/float_check.h"
#include "ref_float.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (size_t offset = 0; offset + 8 <= size; offset += 8) {
    double value;
    std::memcpy(&value, data + offset, 8);
    if (std::isfinite(value) && value != 0) {
      const zel::test::float_check result = zel::test::check_against_to_chars(value);
      if (!result.problem.empty()) {
        std::fprintf(stderr, "%s\n", result.problem.c_str());
        std::abort();
      }
    } else {
      char text[24];
      if (ref_format_float(value, text) > 4) {
        std::fprintf(stderr, "value %a: special value text longer than 4 bytes\n", value);
        std::abort();
      }
    }
  }
  return 0;
}
