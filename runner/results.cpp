/*
 * Warns of programs whose run times scatter too widely around their mean.
 */
#include "results.h"

#include "report_format.h"

namespace zel {

std::vector<std::string> variation_warnings(const Analysis &analysis) {
  std::vector<std::string> warnings;
  for (const ProgramSummary &program : analysis.programs) {
    // One run has no spread, and the negated test also skips a NaN mean. A mean of 2 with a stddev
    // of 0.1 gives 0.05, written as 5.0%.
    if (program.n < 2 || !(program.mean > 0)) continue;
    double variation = program.stddev / program.mean;
    if (variation > variation_warning_level) {
      warnings.push_back(program.target.program.name + " varies by " +
                         format::fixed(variation * 100, 1) +
                         "% (coefficient of variation); the machine may be busy");
    }
  }
  return warnings;
}

}  // namespace zel
