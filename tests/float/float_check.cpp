#include "float/float_check.h"

#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ref_float.h"

namespace zel::test {
namespace {

// Digits and exponent of a scientific to_chars text "d[.ddd]e[+-]xx".
ref_decimal read_scientific(const char *text, const char *end) {
  ref_decimal decimal{0, 0};
  const char *p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') decimal.digits = decimal.digits * 10 + static_cast<uint64_t>(*p - '0');
  }
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, end, decimal.exponent);
  return decimal;
}

ref_decimal to_chars_shortest(double magnitude) {
  char text[32];
  const char *end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
  return read_scientific(text, end);
}

// The significant digits of the exact binary value, without trailing zeros; a double has at most
// 767 of them, so 770 places after the point give them all.
std::string exact_digits(double magnitude) {
  char text[800];
  const char *end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 770).ptr;
  std::string digits;
  for (const char *p = text; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

// The writer's answer differs from to_chars's by one in the last digit, upwards, and the exact
// value is to_chars's digits followed by a single 5: halfway between the two.
bool is_halfway_taken_upward(double magnitude, ref_decimal writer, ref_decimal standard) {
  return writer.exponent == standard.exponent && writer.digits == standard.digits + 1 &&
         exact_digits(magnitude) == std::to_string(standard.digits) + "5";
}

std::string describe(double value, const std::string &fault) {
  char line[160];
  std::snprintf(line, sizeof line, "value %a (bits %016" PRIx64 "): ", value,
                std::bit_cast<uint64_t>(value));
  return line + fault;
}

std::string check_text(double value) {
  char text[32];
  std::memset(text, '#', sizeof text);
  const size_t length = ref_format_float(value, text);
  if (length > 24 || std::string(text + 24, 8) != "########") {
    return describe(value, "text longer than 24 bytes");
  }
  double back = 0;
  const auto [end, error] = std::from_chars(text, text + length, back);
  if (error != std::errc() || end != text + length ||
      std::bit_cast<uint64_t>(back) != std::bit_cast<uint64_t>(value)) {
    return describe(value, "text '" + std::string(text, length) + "' does not read back");
  }
  return "";
}

}  // namespace

float_check check_against_to_chars(double value) {
  const double magnitude = std::fabs(value);
  const ref_decimal writer = ref_float_to_decimal(value);
  const ref_decimal standard = to_chars_shortest(magnitude);
  bool settled_tie = false;
  if (writer.digits != standard.digits || writer.exponent != standard.exponent) {
    if (!is_halfway_taken_upward(magnitude, writer, standard)) {
      return {describe(value, "writer gives digits " + std::to_string(writer.digits) + " E " +
                                  std::to_string(writer.exponent) + ", to_chars digits " +
                                  std::to_string(standard.digits) + " E " +
                                  std::to_string(standard.exponent)),
              false};
    }
    settled_tie = true;
  }
  return {check_text(value), settled_tie};
}

}  // namespace zel::test
