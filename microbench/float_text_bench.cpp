// The reference programs' float writer against std::to_chars's shortest output, on the same
// values: random bit patterns, integers, and the matrix workload's sum.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "ref_float.h"

namespace {

// A power of two, so that the index wraps with a mask.
constexpr size_t value_count = 4096;

// Infinities and NaNs are dropped and redrawn until value_count finite values are held. The fixed
// seed repeats the same values in each run.
std::vector<double> random_bit_patterns() {
  std::mt19937_64 random(1);
  std::vector<double> values;
  while (values.size() < value_count) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

// The shift of 32 to 63 leaves between 32 and 1 bits, which mixes short and long integers up to
// 4294967295. All of them convert to double exactly.
std::vector<double> random_integers() {
  std::mt19937_64 random(2);
  std::vector<double> values;
  for (size_t i = 0; i < value_count; ++i) {
    values.push_back(static_cast<double>(random() >> (32 + random() % 32)));
  }
  return values;
}

std::vector<double> matrix_sum() {
  return std::vector<double>(value_count, 218748750.0);
}

size_t write_ref(double value, char *out) {
  return ref_format_float(value, out);
}

// The shortest text of a double needs at most 24 characters, so the 32 bytes suffice, and ptr
// marks its end.
size_t write_to_chars(double value, char *out) {
  return static_cast<size_t>(std::to_chars(out, out + 32, value).ptr - out);
}

// The writer is a template argument, so it is fixed at compile time. The values are made before
// the timed loop and do not count towards the result.
template <size_t (*write)(double, char *)>
void float_text(benchmark::State &state, std::vector<double> (*make_values)()) {
  const std::vector<double> values = make_values();
  char text[32];
  size_t i = 0;
  for (auto _ : state) {
    size_t length = write(values[i], text);
    // Keeps the length in use, so that the call producing it is not dropped.
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
    i = (i + 1) & (value_count - 1);
  }
  // One text per iteration makes the item rate texts per second.
  state.SetItemsProcessed(state.iterations());
}

void ref_format_float_text(benchmark::State &state, std::vector<double> (*make_values)()) {
  float_text<write_ref>(state, make_values);
}

void to_chars_text(benchmark::State &state, std::vector<double> (*make_values)()) {
  float_text<write_to_chars>(state, make_values);
}

// Both writers are registered with the same generator, so each pair is timed on equal input.
BENCHMARK_CAPTURE(ref_format_float_text, random_bits, random_bit_patterns);
BENCHMARK_CAPTURE(to_chars_text, random_bits, random_bit_patterns);
BENCHMARK_CAPTURE(ref_format_float_text, integers, random_integers);
BENCHMARK_CAPTURE(to_chars_text, integers, random_integers);
BENCHMARK_CAPTURE(ref_format_float_text, matrix_sum, matrix_sum);
BENCHMARK_CAPTURE(to_chars_text, matrix_sum, matrix_sum);

}  // namespace
