/*
 * Turns the per-part instruction counts of programs into text lines and an SVG bar chart. One path
 * lists a program's own parts by size; the other takes the part differences of two programs, or of
 * one program's two sides, and words them through difference_line, so both kinds of comparison
 * read alike. A program whose parts are empty, as in a timed run, drops out of these results.
 * Nothing is kept between calls: the functions read the analysis they are given, and the pointers
 * they take into it last only for the call.
 */
#include "report_parts.h"

#include <algorithm>
#include <cmath>

#include "report_figures.h"
#include "svg.h"
#include "text.h"

namespace zel::report {
namespace {

std::uint64_t sum(const std::vector<PartCount> &parts) {
  std::uint64_t total = 0;
  for (const PartCount &part : parts) total += part.instructions;
  return total;
}

// A program that exists but has no parts gives null just as an unknown name does, so callers need
// a single null test. The pointer leads into the analysis and lives as long as it does.
const ProgramSummary *program_named(const Analysis &analysis, const std::string &name) {
  for (const ProgramSummary &program : analysis.programs) {
    if (program.selected.program.name == name && !program.parts.empty()) return &program;
  }
  return nullptr;
}

// The programs with parts, and the parts any of them has instructions in, in table order.
std::vector<std::string> parts_in_use(const Analysis &analysis) {
  std::vector<std::string> parts;
  for (const ProgramSummary &program : analysis.programs) {
    for (const PartCount &part : program.parts) {
      // A part with no instructions in any program gets no legend entry. The bars skip zero counts
      // too, so a part that is drawn is always found in this list.
      if (part.instructions > 0 && std::find(parts.begin(), parts.end(), part.part) == parts.end())
        parts.push_back(part.part);
    }
  }
  return parts;
}

// Distinct colours, one per part in use, repeating past the last.
const char *part_colour(size_t index) {
  static const char *colours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                  "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac",
                                  "#1f4e79", "#8cd17d", "#d37295", "#86bcb6", "#555555"};
  // There are 15 colours, so the part at index 15 shares the colour of the one at index 0.
  return colours[index % std::size(colours)];
}

}  // namespace

std::vector<std::string> part_lines(const Analysis &analysis) {
  std::vector<std::string> lines;
  for (const ProgramSummary &program : analysis.programs) {
    if (program.parts.empty()) continue;
    // Sorting needs a copy, since the analysis is const. The stable sort leaves parts with equal
    // counts in the program's own order.
    std::vector<PartCount> parts = program.parts;
    std::stable_sort(parts.begin(), parts.end(), [](const PartCount &a, const PartCount &b) {
      return a.instructions > b.instructions;
    });
    const double total = static_cast<double>(sum(parts));
    std::string line = program.selected.program.name + ": " + format::count(total) + " =";
    for (const PartCount &part : parts) {
      // Besides shortening the line, this keeps the division below from running with a total of 0,
      // where no part has instructions.
      if (part.instructions == 0) continue;
      // The line ends in "=" only before its first part, because a part's text ends in ")". That
      // picks a space first and commas afterwards.
      line += (line.back() == '=' ? " " : ", ") + part.part + " " +
              format::count(static_cast<double>(part.instructions)) + " (" +
              format::fixed(100.0 * static_cast<double>(part.instructions) / total, 1) + "%)";
    }
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::vector<PartDifference>> ratio_part_differences(const Analysis &analysis,
                                                                  const RatioSummary &ratio) {
  // Only these two kinds are compared by part here; a suite score, for one, covers several
  // workloads rather than one pair of programs.
  if (ratio.kind != RatioKind::reference && ratio.kind != RatioKind::mode_cost) return std::nullopt;
  const ProgramSummary *numerator = program_named(analysis, ratio.numerator);
  const ProgramSummary *denominator = program_named(analysis, ratio.denominator);
  if (!numerator || !denominator) return std::nullopt;
  return part_differences(numerator->parts, denominator->parts);
}

std::string difference_line(const std::string &name,
                            const std::vector<PartDifference> &differences) {
  // The sum is signed, so parts that grew and parts that shrank offset each other. With +150 and
  // -50 the total is +100, and the shares come out as 150% and -50%.
  double total = 0;
  for (const PartDifference &difference : differences) total += difference.instructions;
  std::string line = name + ": " + format::signed_count(total) + " instructions";
  // Must come before the shares are worked out, as they divide by the total. It also covers parts
  // that changed but cancel out exactly.
  if (total == 0) return line + ", no difference";
  // This is how many entries to name from the front of the list, so the order of the differences
  // decides which parts appear.
  const size_t named = parts_making_up(differences, named_share);
  for (size_t i = 0; i < named; i++) {
    const PartDifference &difference = differences[i];
    line += ", " + format::fixed(100.0 * difference.instructions / total, 0) + "% in " +
            difference.part + " (" + format::signed_count(difference.instructions) + ")";
  }
  return line;
}

std::vector<std::string> difference_lines(const Analysis &analysis) {
  std::vector<std::string> lines;
  for (const RatioSummary &ratio : analysis.ratios) {
    std::optional<std::vector<PartDifference>> differences =
        ratio_part_differences(analysis, ratio);
    if (!differences) continue;
    std::string name = ratio.kind == RatioKind::mode_cost
                           ? ratio.cost + " on " + ratio.subject + " (" + ratio.numerator + " / " +
                                 ratio.denominator + ")"
                           : ratio.numerator + " against " + ratio.denominator;
    lines.push_back(difference_line(name, *differences));
  }
  return lines;
}

std::vector<std::string> counted_difference_lines(
    const std::vector<const ProgramChange *> &counted) {
  std::vector<std::string> lines;
  for (const ProgramChange *change : counted) {
    // Skips a program whose sides could not be compared by part, and one where no part's count
    // changed.
    if (!change->parts_compared || change->part_changes.empty()) continue;
    lines.push_back(difference_line(change->program, change->part_changes));
  }
  return lines;
}

std::string parts_chart(const Analysis &analysis) {
  const std::vector<std::string> parts = parts_in_use(analysis);
  std::vector<const ProgramSummary *> programs;
  for (const ProgramSummary &program : analysis.programs) {
    // The sum must be above zero because the shares below divide by it; a program without
    // instructions gets no bar.
    if (!program.parts.empty() && sum(program.parts) > 0) programs.push_back(&program);
  }
  if (programs.empty()) return "";
  const double label_width = 170, bar_width = 560, row = 22, legend_row = 18, width = 900;
  const size_t legend_columns = 5;
  // Integer division rounds up to whole legend rows: 6 parts give (6 + 4) / 5 = 2 rows, so 2 * 18
  // + 8 = 44 in height. The 4 and the 5 follow from legend_columns and must change with it.
  const double legend_height = legend_row * static_cast<double>((parts.size() + 4) / 5) + 8;
  const double height = legend_height + row * static_cast<double>(programs.size()) + 10;
  svg::Writer svg(width, height, 12, false);
  for (size_t i = 0; i < parts.size(); i++) {
    double x = 10 + 175 * static_cast<double>(i % legend_columns);
    double y = 6 + legend_row * static_cast<double>(i / legend_columns);
    svg.rect(x, y, 12, 12, part_colour(i));
    svg.text(x + 16, y + 11, parts[i]);
  }
  for (size_t p = 0; p < programs.size(); p++) {
    const ProgramSummary &program = *programs[p];
    const double top = legend_height + row * static_cast<double>(p);
    const double total = static_cast<double>(sum(program.parts));
    svg.text(10, top + 15, program.selected.program.name);
    // Segments are laid end to end from here. Their shares add up to 1, so a bar ends at 170 + 560
    // = 730 and the total is written just right of it, at 738.
    double x = label_width;
    for (const PartCount &part : program.parts) {
      if (part.instructions == 0) continue;
      double share = static_cast<double>(part.instructions) / total;
      // The index in the shared list, not in this program's own parts, so that a part has the same
      // colour in the legend and in all bars.
      size_t colour = std::find(parts.begin(), parts.end(), part.part) - parts.begin();
      // Written as raw markup because the rectangle holds a title element, which browsers show as
      // a tooltip. The part's name therefore has to be escaped by hand.
      svg.raw("  <rect x=\"" + svg::px(x) + "\" y=\"" + svg::px(top + 3) + "\" width=\"" +
              svg::px(share * bar_width) + "\" height=\"16\" fill=\"" + part_colour(colour) +
              "\"><title>");
      svg.raw(text::xml_escaped(part.part) + ": " +
              format::count(static_cast<double>(part.instructions)) + " (" +
              format::fixed(100 * share, 1) + "%)</title></rect>\n");
      x += share * bar_width;
    }
    svg.text(label_width + bar_width + 8, top + 15, format::count(total));
  }
  return svg.finish();
}

}  // namespace zel::report
