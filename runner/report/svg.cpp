/*
 * Turns chart values into pixel positions and appends SVG elements as text. LogAxis fixes its
 * range in the constructor, and at, shows and ticks then read it. text_width feeds label_x, which
 * feeds thinned_labels, so they agree on the room a label takes. Writer gathers the markup in one
 * string in call order, so later elements are drawn over earlier ones; whisker draws through
 * Writer::line.
 */
#include "svg.h"

#include <algorithm>
#include <cmath>

#include "report_figures.h"
#include "text.h"

namespace zel::svg {

std::string px(double value) {
  return format::fixed(value, 1);
}

// Values 0.5 and 2 with pad 1.25 give the range 0.4 to 2.5. A pad above 1 keeps the range wider
// than a point, which at needs for its division.
LogAxis::LogAxis(const std::vector<double> &values, double pad, double from, double to)
    : low_(INFINITY), high_(-INFINITY), from_(from), to_(to) {
  for (double value : values) {
    if (!std::isfinite(value) || value <= 0) continue;
    low_ = std::min(low_, value);
    high_ = std::max(high_, value);
  }
  // True when no value passed the filter: low_ is still infinity and high_ minus infinity.
  if (!(low_ <= high_)) low_ = high_ = 1;
  low_ /= pad;
  high_ *= pad;
}

// Interpolates between the logarithms of the ends: on a range of 0.4 to 2.5 over pixels 0 to 100,
// the value 1 lands at 50. `to` may be smaller than `from`, for an axis that grows upwards.
double LogAxis::at(double value) const {
  double clamped = std::clamp(value, low_, high_);
  return from_ + (to_ - from_) * std::log(clamped / low_) / std::log(high_ / low_);
}

bool LogAxis::shows(double value) const {
  return value >= low_ && value <= high_;
}

std::vector<double> LogAxis::ticks(const std::vector<double> &candidates, double min_gap,
                                   double always) const {
  std::vector<double> kept;
  if (shows(always)) kept.push_back(always);
  for (double candidate : candidates) {
    if (!shows(candidate)) continue;
    // Compares pixels, not values, and takes the absolute distance because the candidates need not
    // be sorted and the axis may run backwards.
    bool clear = std::all_of(kept.begin(), kept.end(), [&](double tick) {
      return std::abs(at(tick) - at(candidate)) >= min_gap;
    });
    if (clear) kept.push_back(candidate);
  }
  return kept;
}

double text_width(const std::string &text, double font_size) {
  return static_cast<double>(format::display_width(text)) * font_size * 0.6;
}

// With from 0, to 100 and four labels, the first point is at 12.5; a label of five characters at
// font size 10 is 30 wide, so with left at 0 its centre moves to 15.
double label_x(const LabelRow &row, size_t index, size_t count, const std::string &label) {
  double x = row.from + (row.to - row.from) * (static_cast<double>(index) + 0.5) / count;
  double half = text_width(label, row.font_size) / 2;
  // A label wider than the room starts at its left end.
  return std::max(row.left + half, std::min(x, row.right - half));
}

std::vector<size_t> thinned_labels(const LabelRow &row, const std::vector<std::string> &labels) {
  struct Extent {
    double left, right;
  };
  auto extent = [&](size_t i) {
    double x = label_x(row, i, labels.size(), labels[i]);
    double half = text_width(labels[i], row.font_size) / 2;
    return Extent{x - half, x + half};
  };
  // Tests both orders, since moving labels inward can change which of the two lies further left.
  auto apart = [&](size_t a, size_t b) {
    Extent one = extent(a), other = extent(b);
    return one.right + row.gap <= other.left || other.right + row.gap <= one.left;
  };
  std::vector<size_t> kept;
  auto clear = [&](size_t i) {
    return std::all_of(kept.begin(), kept.end(), [&](size_t k) { return apart(k, i); });
  };
  // Has to come before labels.size() - 1, which would wrap around for an empty list.
  if (labels.empty()) return kept;
  kept.push_back(0);
  const size_t last = labels.size() - 1;
  for (size_t i = 1; i < last; i++) {
    if (clear(i)) kept.push_back(i);
  }
  if (last == 0 || !apart(0, last)) return {0};
  // Label 0 is spared because the line above has shown it to be clear of the last. If 0, 2 and 4
  // are kept and the last, 5, crowds 4, the result is 0, 2, 5.
  std::erase_if(kept, [&](size_t k) { return k != 0 && !apart(k, last); });
  kept.push_back(last);
  return kept;
}

Writer::Writer(double width, double height, int font_size, bool standalone) {
  if (standalone) out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" +
          px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
          "\" font-family=\"sans-serif\" font-size=\"" + std::to_string(font_size) + "\">\n";
  if (standalone) out_ += "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

void Writer::line(double x1, double y1, double x2, double y2, const std::string &stroke,
                  const std::string &more) {
  out_ += "  <line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" +
          px(y2) + "\" stroke=\"" + stroke + "\"" + (more.empty() ? "" : " " + more) + "/>\n";
}

void Writer::text(double x, double y, const std::string &content, const std::string &more) {
  out_ += "  <text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + (more.empty() ? "" : " " + more) +
          ">" + text::xml_escaped(content) + "</text>\n";
}

void Writer::circle(double x, double y, double r, const std::string &paint,
                    const std::string &title) {
  out_ += "  <circle cx=\"" + px(x) + "\" cy=\"" + px(y) + "\" r=\"" + text::shortest_decimal(r) +
          "\" " + paint + "><title>" + text::xml_escaped(title) + "</title></circle>\n";
}

void Writer::rect(double x, double y, double width, double height, const std::string &fill) {
  out_ += "  <rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(width) + "\" height=\"" +
          px(height) + "\" fill=\"" + fill + "\"/>\n";
}

// The caps run across the line: for a level whisker at height 20 with cap 3, each goes from 17 to
// 23.
void whisker(Writer &svg, Direction direction, double from, double to, double at, double cap,
             const std::string &colour, const std::string &width) {
  std::string stroke = "stroke-width=\"" + width + "\"";
  bool level = direction == Direction::level;
  if (level) {
    svg.line(from, at, to, at, colour, stroke);
  } else {
    svg.line(at, from, at, to, colour, stroke);
  }
  for (double end : {from, to}) {
    if (level) {
      svg.line(end, at - cap, end, at + cap, colour, stroke);
    } else {
      svg.line(at - cap, end, at + cap, end, colour, stroke);
    }
  }
}

}  // namespace zel::svg
