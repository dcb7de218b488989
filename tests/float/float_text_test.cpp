// The reference programs' float writer: exact texts, the published shortest-digit vectors, and
// agreement with std::to_chars over many values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "float/float_check.h"
#include "ref_float.h"

namespace {

// The writer returns a length and the string is cut by it, so the text needs no terminating zero.
// 24 bytes are exactly enough for the longest texts, such as -1.7976931348623157e+308: a sign, 17
// digits, a point and five characters of exponent.
std::string format(double value) {
  char text[24];
  return std::string(text, ref_format_float(value, text));
}

double from_bits(uint64_t bits) {
  return std::bit_cast<double>(bits);
}

struct text_case {
  double value;
  const char *text;
};

// A wrong text does not end the loop, so one run shows each failing row.
void expect_texts(const std::vector<text_case> &cases) {
  for (const text_case &c : cases)
    EXPECT_EQ(format(c.value), c.text) << "value " << std::hexfloat << c.value;
}

// NaN loses its sign and payload, while infinity and zero keep their sign. None of these texts
// exceeds four bytes, the limit the fuzz target sets for them.
TEST(FloatText, SpecialValuesHaveFixedTexts) {
  expect_texts({
      {from_bits(0x7ff8000000000000), "nan"},
      {from_bits(0xfff8000000000000), "nan"},  // sign bit set
      {from_bits(0x7ff0000000000001), "nan"},  // signalling, smallest payload
      {from_bits(0xffffffffffffffff), "nan"},
      {from_bits(0x7ff0000000000000), "inf"},
      {from_bits(0xfff0000000000000), "-inf"},
      {from_bits(0x0000000000000000), "0.0"},
      {from_bits(0x8000000000000000), "-0.0"},
  });
}

// The rows sit on both sides of each switch: exponents -4 to 15 are written plainly, -5 and 16
// with an exponent.
TEST(FloatText, LayoutFollowsTheDecimalExponent) {
  expect_texts({
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {100, "100.0"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {1e-4, "0.0001"},  // the last leading-zero exponent
      {1.2345e-4, "0.00012345"},
      {1e-5, "1e-05"},  // the first exponent layout below one
      {1.5e-5, "1.5e-05"},
      {9.5e-5, "9.5e-05"},
      {1e15, "1000000000000000.0"},  // the last plain exponent
      {9007199254740992.0, "9007199254740992.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e16, "1e+16"},  // the first exponent layout above, never "1.0e+16"
      {1.25e16, "1.25e+16"},
      {218748750.0, "218748750.0"},
      {1e100, "1e+100"},
      {-1.5e-300, "-1.5e-300"},
  });
}

TEST(FloatText, ExtremeMagnitudes) {
  expect_texts({
      {from_bits(0x0000000000000001), "5e-324"},  // smallest subnormal
      {from_bits(0x8000000000000001), "-5e-324"},
      {from_bits(0x000fffffffffffff), "2.225073858507201e-308"},  // largest subnormal
      {from_bits(0x0010000000000000), "2.2250738585072014e-308"},
      {from_bits(0x7fefffffffffffff), "1.7976931348623157e+308"},
      {from_bits(0xffefffffffffffff), "-1.7976931348623157e+308"},
  });
}

// Here the writer and std::to_chars part: for 1316436775194682.25 the even last digit would give
// .2, but the writer must give .3, and the sign must not change the choice.
TEST(FloatText, HalfwayValuesTakeTheLargerCandidate) {
  expect_texts({
      // 2^-25 = 2.98023223876953125e-8, a power of two, whose lower neighbour is nearer.
      {from_bits(0x3e60000000000000), "2.9802322387695313e-08"},
      // 1316436775194682.25, between .2 and .3.
      {from_bits(0x4312b52b496b40e9), "1316436775194682.3"},
      {from_bits(0xc312b52b496b40e9), "-1316436775194682.3"},
  });
}

// The text of digits and E by the layout rules, built independently of the writer.
std::string layout(const std::string &digits, int exponent) {
  std::string text;
  if (exponent >= 16 || exponent <= -5) {
    text += digits[0];
    // A single digit gets no point, so "1" with exponent 16 becomes 1e+16.
    if (digits.size() > 1) text.append(".").append(digits, 1);
    char suffix[16];
    // The exponent has at least two digits: -5 gives e-05, 100 gives e+100.
    std::snprintf(suffix, sizeof suffix, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text.append(suffix);
  }
  // Digits "12345" with exponent -4 get three zeros after the point: 0.00012345.
  if (exponent < 0) return text.append("0.").append(-exponent - 1, '0').append(digits);
  // The exponent belongs to the first digit, so exponent 2 means three integer digits; "1" is then
  // padded to 100 and closed with .0.
  const size_t integer_length = static_cast<size_t>(exponent) + 1;
  if (digits.size() > integer_length) {
    return text.append(digits, 0, integer_length).append(".").append(digits, integer_length);
  }
  return text.append(digits).append(integer_length - digits.size(), '0').append(".0");
}

TEST(FloatText, PublishedVectors) {
  std::ifstream file(ZEL_FLOAT_VECTORS);
  ASSERT_TRUE(file) << "cannot open " << ZEL_FLOAT_VECTORS;
  std::string line;
  int lines = 0;
  int failures = 0;
  // Ten failures end the reading, so a broken writer does not flood the log.
  while (std::getline(file, line) && failures < 10) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string bits_hex, digits, exponent_text;
    std::getline(fields, bits_hex, '\t');
    std::getline(fields, digits, '\t');
    std::getline(fields, exponent_text, '\t');
    const double value = from_bits(std::stoull(bits_hex, nullptr, 16));
    const int exponent = std::stoi(exponent_text);
    const ref_decimal decimal = ref_float_to_decimal(value);
    const std::string text = layout(digits, exponent);
    // Digits, exponent and text are compared separately, so a fault in the layout cannot hide
    // behind correct digits. The vectors must be positive, as the expected text has no sign until
    // the second comparison adds one.
    const bool ok = std::to_string(decimal.digits) == digits && decimal.exponent == exponent &&
                    format(value) == text && format(-value) == std::string("-").append(text);
    if (!ok) {
      ++failures;
      ADD_FAILURE() << line << ": writer gives digits " << decimal.digits << " E "
                    << decimal.exponent << ", text " << format(value);
    }
    ++lines;
  }
  // The count shows that the whole file was read; after failures the loop may have stopped early,
  // so it is not compared.
  if (failures == 0) {
    EXPECT_EQ(lines, 49554);
  }
}

// Feeds values to the to_chars check, reporting the first ten faults.
class to_chars_comparison {
 public:
  // The value must be finite and nonzero, as check_against_to_chars requires. Failures past the
  // tenth are counted but not printed.
  void check(double value) {
    const zel::test::float_check result = zel::test::check_against_to_chars(value);
    if (!result.problem.empty() && ++failures_ <= 10) ADD_FAILURE() << result.problem;
    ties_ += result.settled_tie ? 1 : 0;
  }
  // The property is recorded on destruction, so the object must be a local of the test body for
  // the count to belong to that test.
  ~to_chars_comparison() { testing::Test::RecordProperty("settled_ties", ties_); }

 private:
  int failures_ = 0;
  int ties_ = 0;
};

TEST(FloatText, AgreesWithToCharsOnRandomBitPatterns) {
  // Ten million take a few seconds, also in the sanitizer build.
  std::mt19937_64 random(20240613);
  to_chars_comparison comparison;
  for (long i = 0; i < 10000000; ++i) {
    // Random bits spread the values over the whole exponent range, and the fixed seed repeats the
    // same values in each run.
    const double value = from_bits(random());
    if (std::isfinite(value) && value != 0) comparison.check(value);
  }
}

TEST(FloatText, AgreesWithToCharsOnIntegersAndPowers) {
  to_chars_comparison comparison;
  const auto check_with_neighbours = [&](double value) {
    // Below a power of two the next double is half as far away as above it, which makes the
    // rounding interval lopsided. Stepping down from the smallest subnormal gives zero, which is
    // filtered out.
    for (double v : {value, std::nextafter(value, 0.0), std::nextafter(value, INFINITY)}) {
      if (std::isfinite(v) && v != 0) {
        comparison.check(v);
        comparison.check(-v);
      }
    }
  };
  for (int e = -1074; e <= 1023; ++e) check_with_neighbours(std::ldexp(1.0, e));
  // 1e-323 is the smallest power of ten that does not round to zero.
  for (int e = -323; e <= 308; ++e) {
    check_with_neighbours(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 1000000; ++i) {
    // Integers of every bit length, and short ones with up to eleven trailing zeros.
    const uint64_t shift = random() % 64;
    const uint64_t integer = random() >> shift;
    // At most 999999 times 10^11, which fits in 64 bits.
    const uint64_t round = random() % 1000000 * static_cast<uint64_t>(std::pow(10, random() % 12));
    for (uint64_t n : {integer, round}) {
      if (n != 0) comparison.check(static_cast<double>(n));
    }
  }
}

}  // namespace
