// Number-to-text conversion and the index failure, in the runtime this program is built for
// (collected or uncollected): the texts, where their storage comes from, and the exact error line.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#if ZEL_COLLECTED
#include "zel_heap.h"
#endif
#include "zel_text.h"

namespace {

// The text's characters, after checking the zero byte behind them and, in the collected runtime,
// that the storage is a raw block of exactly len + 1 bytes.
std::string characters(zel_text text) {
  EXPECT_EQ(text.ptr[text.len], '\0');
#if ZEL_COLLECTED
  bool found = false;
  for (uint64_t i = 0; i < zel_nobj; i++) {
    if (zel_objs[i].base != text.ptr) continue;
    found = true;
    EXPECT_EQ(zel_objs[i].size, static_cast<uint64_t>(text.len) + 1);
    EXPECT_EQ(zel_objs[i].raw, 1);
  }
  EXPECT_TRUE(found) << "text storage not in the object table";
#endif
  return std::string(text.ptr, static_cast<size_t>(text.len));
}

TEST(IntegerText, IsTheDecimalDigitsWithASignWhenNegative) {
  struct Case {
    int64_t value;
    const char *text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {20000001, "20000001"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case &c : cases) {
    zel_text text = zel_str_i(c.value);
    EXPECT_EQ(characters(text), c.text);
    EXPECT_EQ(text.len, static_cast<int64_t>(std::string(c.text).size()));
  }
}

TEST(FloatText, HasExactlyThePrecisionsDigitsAfterThePoint) {
  struct Case {
    double value;
    int precision;
    const char *text;
  };
  const Case cases[] = {
      {0.5, 2, "0.50"},          {-0.0, 2, "-0.00"},
      {0.0, 2, "0.00"},          {0.125, 2, "0.12"},  // a tie, rounded to even
      {0.375, 2, "0.38"},                             // a tie, rounded to even
      {2.675, 2, "2.67"},                             // the double lies just below 2.675
      {-0.004, 2, "-0.00"},                           // rounds to zero, keeps its sign
      {0.995, 2, "0.99"},                             // the double lies just below the carry
      {99.996, 2, "100.00"},     {1e15 + 0.25, 2, "1000000000000000.25"},
      {1.0 / 3.0, 5, "0.33333"}, {2.5, 0, "2"},
      {INFINITY, 2, "inf"},      {-INFINITY, 2, "-inf"},
      {NAN, 2, "nan"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    zel_text text = zel_fmt(c.value, c.precision);
    EXPECT_EQ(characters(text), c.text);
    EXPECT_EQ(text.len, static_cast<int64_t>(std::string(c.text).size()));
  }
}

// The longest texts: a sign, the 309 integer digits of the largest double, the point and the
// decimals, up to the 399 characters that the scratch holds with its zero byte.
TEST(FloatText, LongestTextsAreWhole) {
  struct Case {
    int precision;
    int64_t len;
  };
  for (Case c : {Case{2, 313}, Case{88, 399}}) {
    std::string text = characters(zel_fmt(-DBL_MAX, c.precision));
    EXPECT_EQ(static_cast<int64_t>(text.size()), c.len);
    EXPECT_EQ(text.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(text[310], '.');
    EXPECT_EQ(text.find_first_not_of('0', 311), std::string::npos);
  }
}

TEST(FloatText, TooLongForTheScratchEndsTheRun) {
  struct Case {
    double value;
    int precision;
  };
  // Volatile, so that the compiler does not see the truncation coming and warn about it.
  for (volatile Case c : {Case{-DBL_MAX, 89}, Case{1.0, 398}, Case{1.0, 400}}) {
    EXPECT_EXIT(zel_fmt(c.value, c.precision), testing::ExitedWithCode(1),
                "^runtime error: number text too long\n$");
  }
}

TEST(IndexFailure, WritesOneLineAndExitsWithStatusOne) {
  struct Case {
    int64_t index;
    int64_t length;
    const char *line;
  };
  const Case cases[] = {
      {7, 5, "^runtime error: index 7 out of range \\(length 5\\)\n$"},
      {-1, 0, "^runtime error: index -1 out of range \\(length 0\\)\n$"},
      // The longest message, which must not be cut.
      {INT64_MIN, INT64_MIN,
       "^runtime error: index -9223372036854775808 out of range "
       "\\(length -9223372036854775808\\)\n$"},
  };
  for (const Case &c : cases) {
    EXPECT_EXIT(zel_oob(c.index, c.length), testing::ExitedWithCode(1), c.line);
  }
}

}  // namespace
