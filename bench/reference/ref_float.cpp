// The shortest float text, by the Dragonbox algorithm (Junekey Jeon) for 64-bit values with
// kappa 2, the nearest-to-even interval and ties away from zero. A value costs one lookup in the
// 128-bit power-of-ten table and two or three 64 x 128-bit products; there is no floating-point
// arithmetic and no loop over digits in the conversion.
//
// Notation of the comments: a finite value is F * 2^E (F the integer significand with its hidden
// bit, E the binary exponent). The decimal candidates are looked for after scaling everything by
// 10^k, where k is chosen so that the rounding interval becomes a few hundred units wide.
#include "ref_float.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "ref_pow10_table.h"

namespace {

using uint128 = unsigned __int128;

constexpr int significand_bits = 52;
constexpr int exponent_bias = 1023;
constexpr uint64_t hidden_bit = uint64_t{1} << significand_bits;
constexpr int max_biased_exponent = 0x7ff;

// After scaling, the interval's width lies in [10^kappa, 10^(kappa + 1)): a multiple of the big
// divisor is the shortest candidate when one fits; otherwise one multiple of the small divisor
// always fits.
constexpr int kappa = 2;
constexpr uint32_t big_divisor = 1000;   // 10^(kappa + 1)
constexpr uint32_t small_divisor = 100;  // 10^kappa

enum class float_class { nan, infinite, zero, finite };

struct decoded_float {
  float_class kind;
  bool negative;
  uint64_t significand;  // F
  int exponent;          // E
  // F = 2^52 above the smallest binade: the neighbour below is half as far as the one above, so
  // the rounding interval is lopsided.
  bool lopsided;
};

// The value as digits * 10^exponent (the exponent of the last digit, unlike ref_decimal's).
struct decimal_value {
  uint64_t digits;
  int exponent;
};

decoded_float decode(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const uint64_t fraction = bits & (hidden_bit - 1);
  const int biased = static_cast<int>(bits >> significand_bits) & max_biased_exponent;
  if (biased == max_biased_exponent) {
    return {fraction != 0 ? float_class::nan : float_class::infinite, negative, 0, 0, false};
  }
  if (biased == 0) {
    if (fraction == 0) return {float_class::zero, negative, 0, 0, false};
    return {float_class::finite, negative, fraction, 1 - exponent_bias - significand_bits, false};
  }
  return {float_class::finite, negative, fraction | hidden_bit,
          biased - exponent_bias - significand_bits, fraction == 0 && biased > 1};
}

// (e * multiplier - subtrahend) >> shift; the generator checked each form for |e| <= ref_log_range.
constexpr bool fits_int(ref_log_form form) {
  return int64_t{ref_log_range} * form.multiplier + form.subtrahend <= INT32_MAX;
}
static_assert(fits_int(ref_floor_log10_pow2) && fits_int(ref_floor_log2_pow10) &&
              fits_int(ref_floor_log10_three_quarters_pow2));

int apply_log_form(ref_log_form form, int e) {
  assert(-ref_log_range <= e && e <= ref_log_range);
  return (e * form.multiplier - form.subtrahend) >> form.shift;
}

int floor_log10_pow2(int e) {
  return apply_log_form(ref_floor_log10_pow2, e);
}
int floor_log2_pow10(int e) {
  return apply_log_form(ref_floor_log2_pow10, e);
}
int floor_log10_three_quarters_pow2(int e) {
  return apply_log_form(ref_floor_log10_three_quarters_pow2, e);
}

// 10^k * 2^-(floor(log2(10^k)) - 127), rounded up; k from -292 to 326.
ref_pow10_entry scaled_pow10(int k) {
  assert(ref_pow10_min_k <= k && k <= ref_pow10_max_k);
  return ref_pow10_table[k - ref_pow10_min_k];
}

struct scaled_product {
  uint64_t integer_part;
  bool is_integer;
};

// floor(u * phi / 2^128), and whether the quotient is an integer, judged on its first 64
// fraction bits (the error of the rounded-up phi never reaches them). Any 64-bit u.
scaled_product multiply_upper(uint64_t u, ref_pow10_entry phi) {
  const uint128 upper =
      static_cast<uint128>(u) * phi.high + ((static_cast<uint128>(u) * phi.low) >> 64);
  return {static_cast<uint64_t>(upper >> 64), static_cast<uint64_t>(upper) == 0};
}

struct parity_product {
  bool odd;
  bool is_integer;
};

// The parity of floor(u * phi / 2^(128 - beta)) and whether the quotient is an integer (first 64
// fraction bits), from the low 128 bits of the product alone; beta from 1 to 63.
parity_product multiply_parity(uint64_t u, ref_pow10_entry phi, int beta) {
  assert(1 <= beta && beta <= 63);
  const uint64_t high =
      u * phi.high + static_cast<uint64_t>((static_cast<uint128>(u) * phi.low) >> 64);
  const uint64_t low = u * phi.low;
  return {((high >> (64 - beta)) & 1) != 0, ((high << beta) | (low >> (64 - beta))) == 0};
}

// The inverse of the odd number a modulo 2^64, by Newton's iteration (each step doubles the
// number of correct low bits; a is its own inverse modulo 8).
constexpr uint64_t inverse_mod_2_64(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}

constexpr uint64_t power_of_five(int k) {
  return k == 0 ? 1 : 5 * power_of_five(k - 1);
}

// Multiplying by the inverse of 5^k maps the multiples of 5^k onto [0, 2^64 / 5^k) and everything
// else above; rotating right by k then brings the low bits (the factor 2^k, if any) to the top.
// So the result is n / 10^k exactly when 10^k divides n, and above (2^64 - 1) / 10^k otherwise.
template <int k>
bool divide_if_multiple_of_pow10(uint64_t &n) {
  constexpr uint64_t inverse = inverse_mod_2_64(power_of_five(k));
  constexpr uint64_t limit = ~uint64_t{0} / (power_of_five(k) << k);
  const uint64_t quotient = std::rotr(n * inverse, k);
  if (quotient > limit) return false;
  n = quotient;
  return true;
}

// Strips the trailing zeros of digits (nonzero) into the exponent: eight at a time, then one at a
// time. Branches rather than a chain of conditional moves: most values have none or a few.
decimal_value remove_trailing_zeros(decimal_value value) {
  assert(value.digits != 0);
  while (divide_if_multiple_of_pow10<8>(value.digits)) value.exponent += 8;
  while (divide_if_multiple_of_pow10<1>(value.digits)) ++value.exponent;
  return value;
}

// The usual case: the interval reaches half-way to each neighbour, [(2F-1) 2^(E-1),
// (2F+1) 2^(E-1)], ends included when F is even. F below 2^53, E from -1074 to 971.
decimal_value convert_symmetric(uint64_t significand, int exponent) {
  assert(significand != 0 && significand < 2 * hidden_bit);
  assert(-1074 <= exponent && exponent <= 971);
  // Step 1: scale by 10^k, k = kappa - floor(log10(2^E)), so that delta, the scaled width 2^E 10^k,
  // lies in [100, 1000). beta is the number of places the scaled values sit above the table's
  // binary point; it stays within 6 to 9.
  const int minus_k = floor_log10_pow2(exponent) - kappa;
  const ref_pow10_entry phi = scaled_pow10(-minus_k);
  const int beta = exponent + floor_log2_pow10(-minus_k);
  assert(6 <= beta && beta <= 9);
  const uint32_t delta = static_cast<uint32_t>(phi.high >> (63 - beta));
  const bool ends_included = significand % 2 == 0;

  // Step 2: z is the scaled upper end. s * big_divisor, the largest multiple not above z, is in the
  // interval when the remainder r = z - s * big_divisor does not exceed delta.
  const scaled_product z = multiply_upper((2 * significand + 1) << beta, phi);
  uint64_t s = z.integer_part / big_divisor;
  uint32_t r = static_cast<uint32_t>(z.integer_part - s * big_divisor);
  if (r == 0 && z.is_integer && !ends_included) {
    // z itself is excluded, and the multiple below it lies a whole big divisor lower: outside.
    --s;
    r = big_divisor;
  } else if (r < delta) {
    return remove_trailing_zeros({s, minus_k + kappa + 1});
  } else if (r == delta) {
    // The integer parts tie, so compare the lower end (2F-1) 2^(E-1) 10^k with s * big_divisor
    // exactly: an odd integer part means the lower end is below it; an even one, at or above.
    const parity_product lower = multiply_parity(2 * significand - 1, phi, beta);
    if (lower.odd || (lower.is_integer && ends_included)) {
      return remove_trailing_zeros({s, minus_k + kappa + 1});
    }
  }

  // Step 3: no multiple of the big divisor fits, so every candidate is a multiple of the small
  // divisor with the same number of digits; take the one nearest to the scaled value y = z -
  // delta/2. Rounding floor(y) - s * big_divisor to a multiple of the small divisor needs floor(y)
  // exactly; r - floor(delta/2) is either that difference or one above it.
  const uint32_t dist = r - delta / 2 + small_divisor / 2;
  uint64_t digits = s * 10 + dist / small_divisor;
  if (dist % small_divisor == 0) {
    // Only here does the one-above case change the quotient; the parity of floor(y) tells the
    // two apart (s * big_divisor and small_divisor / 2 are even). When floor(y) matches, y is
    // at or past the midpoint, and a tie keeps the larger candidate.
    const bool approximation_odd = (dist & 1) != 0;
    if (multiply_parity(2 * significand, phi, beta).odd != approximation_odd) --digits;
  }
  return {digits, minus_k + kappa};
}

// F = 2^52 above the smallest binade: the interval is [x - 2^E/4, x + 2^E/2] around x = 2^52 2^E,
// both ends included (F is even). E from -1073 to 971.
decimal_value convert_lopsided(int exponent) {
  assert(-1073 <= exponent && exponent <= 971);
  // Step 1: scale by 10^k, k = -floor(log10(3/4 2^E)), so that the scaled width 3/4 2^E 10^k lies
  // in [1, 10). beta stays within 0 to 3; the ends need only the table's upper 64 bits.
  const int minus_k = floor_log10_three_quarters_pow2(exponent);
  const uint64_t phi_high = scaled_pow10(-minus_k).high;
  const int beta = exponent + floor_log2_pow10(-minus_k);
  assert(0 <= beta && beta <= 3);
  const int point = 64 - significand_bits - 1 - beta;  // x = phi_high >> point
  uint64_t left = (phi_high - (phi_high >> (significand_bits + 2))) >> point;
  const uint64_t right = (phi_high + (phi_high >> (significand_bits + 1))) >> point;
  // The scaled lower end is an integer only for E = 2 and 3; elsewhere its integer part lies
  // below the interval.
  if (exponent < 2 || exponent > 3) ++left;

  // Step 2: a multiple of 10 in [left, right] is the shortest candidate (the width is below 10,
  // so there is at most one).
  const uint64_t s = right / 10;
  if (s * 10 >= left) return remove_trailing_zeros({s, minus_k + 1});

  // Step 3: the integer nearest to x, ties upward, moved into the interval if it fell below.
  uint64_t digits = ((phi_high >> (point - 1)) + 1) / 2;
  if (digits < left) ++digits;
  return {digits, minus_k};
}

decimal_value convert(const decoded_float &value) {
  assert(value.kind == float_class::finite);
  if (value.lopsided) return convert_lopsided(value.exponent);
  return convert_symmetric(value.significand, value.exponent);
}

constexpr uint64_t powers_of_ten[20] = {1,
                                        10,
                                        100,
                                        1000,
                                        10000,
                                        100000,
                                        1000000,
                                        10000000,
                                        100000000,
                                        1000000000,
                                        10000000000,
                                        100000000000,
                                        1000000000000,
                                        10000000000000,
                                        100000000000000,
                                        1000000000000000,
                                        10000000000000000,
                                        100000000000000000,
                                        1000000000000000000,
                                        10000000000000000000u};

// The number of decimal digits of n, n nonzero.
int decimal_length(uint64_t n) {
  assert(n != 0);
  // floor(bits * log10(2)) is the length or one short of it.
  const int guess = (64 - std::countl_zero(n)) * 1233 >> 12;
  return guess + (n >= powers_of_ten[guess] ? 1 : 0);
}

struct digit_pairs {
  char text[200];
  constexpr digit_pairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr digit_pairs pairs;

// Writes the eight digits of value (below 10^8, with leading zeros) at out.
void write_eight_digits(uint32_t value, char *out) {
  const uint32_t high = value / 10000;
  const uint32_t low = value % 10000;
  std::memcpy(out, pairs.text + 2 * (high / 100), 2);
  std::memcpy(out + 2, pairs.text + 2 * (high % 100), 2);
  std::memcpy(out + 4, pairs.text + 2 * (low / 100), 2);
  std::memcpy(out + 6, pairs.text + 2 * (low % 100), 2);
}

// Writes the `length` digits of value (length = decimal_length(value)) at out. Eight digits at a
// time while the value needs 64 bits, the rest in 32-bit arithmetic.
void write_digits(uint64_t value, int length, char *out) {
  char *p = out + length;
  while (value >= 100000000) {
    p -= 8;
    write_eight_digits(static_cast<uint32_t>(value % 100000000), p);
    value /= 100000000;
  }
  auto rest = static_cast<uint32_t>(value);
  while (rest >= 100) {
    p -= 2;
    std::memcpy(p, pairs.text + 2 * (rest % 100), 2);
    rest /= 100;
  }
  if (rest >= 10) {
    std::memcpy(p - 2, pairs.text + 2 * rest, 2);
  } else {
    p[-1] = static_cast<char>('0' + rest);
  }
}

// d1[.d2...dn]e+XX: at least two exponent digits, three above 99.
char *write_exponent_layout(uint64_t digits, int length, int exponent, char *out) {
  write_digits(digits, length, out + 1);
  out[0] = out[1];
  char *p = out + 1;
  if (length > 1) {
    *p = '.';
    p += length;
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) {
    *p++ = static_cast<char>('0' + magnitude / 100);
    magnitude %= 100;
  }
  std::memcpy(p, pairs.text + 2 * magnitude, 2);
  return p + 2;
}

// 0.[zeros]d1...dn for exponents -1 to -4.
char *write_leading_zero_layout(uint64_t digits, int length, int exponent, char *out) {
  const int prefix = 2 + (-exponent - 1);  // "0." and the zeros
  std::memcpy(out, "0.000", static_cast<size_t>(prefix));
  write_digits(digits, length, out + prefix);
  return out + prefix + length;
}

// Exponents 0 to 15: the digits with the point after exponent + 1 of them, or, for an integral
// value, all its integer digits (below 10^16, so one 64-bit number) and ".0".
char *write_plain_layout(uint64_t digits, int length, int exponent, char *out) {
  const int integer_length = exponent + 1;
  if (length <= integer_length) {
    write_digits(digits * powers_of_ten[integer_length - length], integer_length, out);
    std::memcpy(out + integer_length, ".0", 2);
    return out + integer_length + 2;
  }
  write_digits(digits, length, out);
  std::memmove(out + integer_length + 1, out + integer_length,
               static_cast<size_t>(length - integer_length));
  out[integer_length] = '.';
  return out + length + 1;
}

char *write_decimal(decimal_value value, char *out) {
  const int length = decimal_length(value.digits);
  const int exponent = value.exponent + length - 1;
  if (exponent >= 16 || exponent <= -5) {
    return write_exponent_layout(value.digits, length, exponent, out);
  }
  if (exponent < 0) return write_leading_zero_layout(value.digits, length, exponent, out);
  return write_plain_layout(value.digits, length, exponent, out);
}

size_t copy_text(const char *text, size_t length, char *out) {
  std::memcpy(out, text, length);
  return length;
}

}  // namespace

ref_decimal ref_float_to_decimal(double value) {
  const decimal_value decimal = convert(decode(value));
  return {decimal.digits, decimal.exponent + decimal_length(decimal.digits) - 1};
}

size_t ref_format_float(double value, char *out) {
  const decoded_float decoded = decode(value);
  switch (decoded.kind) {
    case float_class::nan:
      return copy_text("nan", 3, out);
    case float_class::infinite:
      return decoded.negative ? copy_text("-inf", 4, out) : copy_text("inf", 3, out);
    case float_class::zero:
      return decoded.negative ? copy_text("-0.0", 4, out) : copy_text("0.0", 3, out);
    case float_class::finite:
      break;
  }
  char *p = out;
  if (decoded.negative) *p++ = '-';
  p = write_decimal(convert(decoded), p);
  return static_cast<size_t>(p - out);
}
