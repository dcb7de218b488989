// What the charts are drawn with: a logarithmic axis, a writer of the few SVG elements they use,
// and whiskers. The charts themselves keep only their layout.
#pragma once

#include <string>
#include <vector>

namespace zel::svg {

// A coordinate as the charts write it: one decimal.
std::string px(double value);

// A logarithmic axis, so 2× and ½× lie equally far from 1: the range spans the values given (the
// positive, finite ones), widened by the factor pad at each end, and maps onto the pixels from
// `from` (the low end) to `to`. Without values the range is 1 widened by pad.
class LogAxis {
 public:
  LogAxis(const std::vector<double> &values, double pad, double from, double to);

  double at(double value) const;  // the pixel of the value, clamped to the range
  bool shows(double value) const;
  double low() const { return low_; }
  double high() const { return high_; }

  // The candidates inside the range whose marks lie at least min_gap pixels from every mark kept
  // before them, in the order given; always comes first when inside the range.
  std::vector<double> ticks(const std::vector<double> &candidates, double min_gap,
                            double always) const;

 private:
  double low_, high_, from_, to_;
};

// An SVG document written element by element. Text content is escaped here; attribute strings
// passed in ("fill=\"#555555\"") are the charts' own.
class Writer {
 public:
  // standalone: a file of its own, with the XML declaration and a white background.
  Writer(double width, double height, int font_size, bool standalone);

  void line(double x1, double y1, double x2, double y2, const std::string &stroke,
            const std::string &more = "");
  void text(double x, double y, const std::string &content, const std::string &more = "");
  // A point with its figures as a tooltip.
  void circle(double x, double y, double r, const std::string &paint, const std::string &title);
  void rect(double x, double y, double width, double height, const std::string &fill);
  void raw(const std::string &element) { out_ += element; }
  std::string finish() { return out_ + "</svg>\n"; }

 private:
  std::string out_;
};

// About how wide a text is drawn at the font size: every character as wide as a digit, which
// errs wide for the narrower punctuation and spaces of dates and figures.
double text_width(const std::string &text, double font_size);

// A row of labels under points spread evenly from `from` to `to`: label i of n belongs to the point
// at from + (to - from)·(i + 0.5)/n and is centred under it, moved inward where it would pass
// `left` or `right`, the ends of the room the labels have.
struct LabelRow {
  double from, to;
  double left, right;
  double font_size;
  double gap;  // the least room between two labels drawn side by side
};

// Where label i of count is centred.
double label_x(const LabelRow &row, size_t index, size_t count, const std::string &label);

// Which labels to draw, in order, so that no two come closer than the row's gap: the first, then
// each one clear of those kept, and the last, for which any kept one it would crowd gives way;
// only the first, when not even the first and the last fit side by side.
std::vector<size_t> thinned_labels(const LabelRow &row, const std::vector<std::string> &labels);

// An interval as a line with a cap across each end, cap pixels to either side: from `from` to
// `to` at height at, or upright at x = at.
enum class Direction { level, upright };
void whisker(Writer &svg, Direction direction, double from, double to, double at, double cap,
             const std::string &colour, const std::string &width);

}  // namespace zel::svg
