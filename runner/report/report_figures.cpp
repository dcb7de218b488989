/*
 * Writes numbers, intervals and names as report text, and finds ratios and programs in an
 * Analysis. The number functions build on fixed, which turns a value that is not finite into a
 * dash; duration, percent and count test for that themselves before they scale or decorate the
 * value. No state is kept between calls.
 */
#include "report_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "text.h"

namespace zel::format {

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The unit is chosen before rounding: 0.0412 gives "41.2 ms" and 0.00025 gives "250 µs".
std::string duration(double seconds) {
  if (!std::isfinite(seconds)) return "-";
  if (seconds >= 1) return fixed(seconds, 2) + " s";
  if (seconds >= 1e-3) return fixed(seconds * 1e3, 1) + " ms";
  return fixed(seconds * 1e6, 0) + " µs";
}

// A confidence of 0 means the interval has no bounds, so low and high are not read.
std::string duration_value(const stats::Interval &interval) {
  bool bounded = interval.confidence > 0;
  return duration(interval.estimate) + " [" + (bounded ? duration(interval.low) : "-") + ", " +
         (bounded ? duration(interval.high) : "-") + "]";
}

// The early return keeps a sign and a percent sign off the dash; infinity would otherwise read
// "+-%".
std::string percent(double fraction, int decimals) {
  if (!std::isfinite(fraction)) return "-";
  std::string sign = fraction >= 0 ? "+" : "";
  return sign + fixed(fraction * 100, decimals) + "%";
}

std::string memory(double kib) {
  return fixed(kib / 1024, 1) + " MiB";
}

std::string count(double value) {
  if (!std::isfinite(value)) return "-";
  std::string digits = fixed(value, 0), text;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes where the digits left are a multiple of three: in 1234 at i = 1, giving
    // "1,234". The test i > 0 keeps 123 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// count groups by character position, so it gets the magnitude and the sign is put in front here.
std::string signed_count(double value) {
  std::string text = value > 0 ? "+" : value < 0 ? "-" : "";
  return text.append(count(std::fabs(value)));
}

std::string ratio_value(const stats::Interval &interval) {
  bool bounded = interval.confidence > 0;
  return fixed(interval.estimate, 2) + "× [" + (bounded ? fixed(interval.low, 2) : "-") + ", " +
         (bounded ? fixed(interval.high, 2) : "-") + "]";
}

std::string excerpt(const std::string &text, size_t limit) {
  if (text.size() <= limit) return text::c_escaped(text);
  // Steps back from a continuation byte so the cut never splits a UTF-8 character: with limit 120
  // and a character in bytes 119 to 121, the cut moves to 119. The limit applies before escaping,
  // so the result can be longer.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return text::c_escaped(text.substr(0, end)) + "...";
}

size_t display_width(const std::string &text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The pointer leads into analysis and lasts only as long as its ratios do; null when nothing
// matches.
const RatioSummary *find_ratio(const Analysis &analysis, RatioKind kind, const std::string &subject,
                               const std::string &numerator, const std::string &cost) {
  for (const RatioSummary &ratio : analysis.ratios) {
    if (ratio.kind == kind && ratio.cost == cost && ratio.subject == subject &&
        ratio.numerator == numerator) {
      return &ratio;
    }
  }
  return nullptr;
}

const ProgramSummary *find_program(const Analysis &analysis, const std::string &workload,
                                   const std::string &mode) {
  for (const ProgramSummary &program : analysis.programs) {
    if (program.selected.program.workload == workload && program.selected.program.mode == mode) {
      return &program;
    }
  }
  return nullptr;
}

std::string ratio_name(const RatioSummary &ratio) {
  if (ratio.kind == RatioKind::suite) return "suite score, " + ratio.subject;
  if (ratio.kind == RatioKind::shared_suite) return "shared score, " + ratio.subject;
  std::string quotient = ratio.numerator + " / " + ratio.denominator;
  if (ratio.kind == RatioKind::reference) return quotient;
  return ratio_kind_name(ratio) + ": " + quotient;
}

std::string joined(const std::vector<std::string> &items) {
  std::string text;
  for (const std::string &item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace zel::format
