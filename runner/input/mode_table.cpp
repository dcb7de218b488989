/*
 * Reads the tab-separated mode table into a ModeTable and derives from it which pairs of modes can
 * be compared to price a single switch. The header line is checked first, because its switch names
 * fix how many cells each mode line must have and what errors call them. One checker serves a
 * whole read, since it remembers the mode names already met. Malformed input ends the read with an
 * InputError, so no partly filled table is returned.
 */
#include "mode_table.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "input_error.h"
#include "text.h"
#include "tsv_file.h"

namespace zel {
namespace {

// Mode names become filter terms, parts of program names and of CMake target names.
bool plain_mode_name(const std::string &name) {
  // The empty test is needed because all_of is true for an empty range. The cast keeps isalnum
  // defined for negative chars, and the 0x80 bound rejects bytes that a locale might count as
  // letters.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) ||
           c == '-' || c == '_';
  });
}

class TableChecker {
 public:
  explicit TableChecker(const std::string &path) : path_(path) {}

  std::vector<std::string> switches(const TsvLine &header) const {
    if (header.fields.size() < 2 || header.fields[0] != "mode") {
      fail(header.number, "expected the header line: 'mode', then one name per switch");
    }
    std::vector<std::string> names(header.fields.begin() + 1, header.fields.end());
    for (size_t i = 0; i < names.size(); i++) {
      // Searches only the names before i, so for a, b, a the repeat is reported at i = 2.
      if (names[i].empty() ||
          std::find(names.begin(), names.begin() + i, names[i]) != names.begin() + i) {
        fail(header.number,
             "switch name '" + text::c_escaped(names[i]) + "' is empty or used twice");
      }
    }
    return names;
  }

  // Needs the names returned by switches(). The field count is checked first, which makes the
  // reads of fields[i + 1] below valid.
  Mode mode(const TsvLine &line, const std::vector<std::string> &switches) {
    if (line.fields.size() != switches.size() + 1) {
      fail(line.number, "expected " + std::to_string(switches.size() + 1) +
                            " tab-separated fields, as the header line has");
    }
    Mode mode{line.fields[0], {}};
    if (!plain_mode_name(mode.name)) {
      fail(line.number,
           "mode name '" + text::c_escaped(mode.name) + "' is not letters, digits, '-' and '_'");
    }
    // A failed emplace leaves the old entry in place, so seen holds the line of the first use.
    if (auto [seen, added] = first_lines_.emplace(mode.name, line.number); !added) {
      fail(line.number,
           "mode '" + mode.name + "' is already on line " + std::to_string(seen->second));
    }
    bool reference = mode.name == reference_mode;
    for (size_t i = 0; i < switches.size(); i++) {
      const std::string &cell = line.fields[i + 1];
      if (reference && cell != "-") {
        fail(line.number, "the reference mode switches nothing: expected '-' under '" +
                              switches[i] + "', got '" + text::c_escaped(cell) + "'");
      }
      if (!reference && cell != "yes" && cell != "no") {
        fail(line.number,
             "expected yes or no under '" + switches[i] + "', got '" + text::c_escaped(cell) + "'");
      }
      // The reference mode keeps an empty switches vector, so code that indexes switches must
      // leave it out.
      if (!reference) mode.switches.push_back(cell == "yes");
    }
    return mode;
  }

  [[noreturn]] void fail(int number, const std::string &problem) const {
    throw InputError(line_error(path_, number, problem));
  }

 private:
  // Held by reference: the path must outlive the checker.
  const std::string &path_;
  std::map<std::string, int> first_lines_;
};

// The one switch in which two translated modes differ, or -1.
int only_difference(const Mode &a, const Mode &b) {
  // Indexes b by a's size, so both modes need equally many switches. Yes/no against no/no gives 0;
  // against no/yes, the second difference gives -1, as do identical modes.
  int found = -1;
  for (size_t i = 0; i < a.switches.size(); i++) {
    if (a.switches[i] == b.switches[i]) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace

std::string cost_title(const ModeCost &cost) {
  return cost.name + " (" + cost.numerator + " / " + cost.denominator + ")";
}

bool ModeTable::has(const std::string &mode) const {
  return std::any_of(modes.begin(), modes.end(), [&](const Mode &m) { return m.name == mode; });
}

std::string ModeTable::names() const {
  std::string text;
  for (size_t i = 0; i < modes.size(); i++) {
    // Three modes a, b, c read "a, b or c".
    if (i > 0) text += i + 1 == modes.size() ? " or " : ", ";
    text += modes[i].name;
  }
  return text;
}

std::vector<ModeCost> ModeTable::costs() const {
  std::vector<ModeCost> costs;
  for (size_t s = 0; s < switches.size(); s++) {
    for (size_t i = 0; i < modes.size(); i++) {
      for (size_t j = i + 1; j < modes.size(); j++) {
        // Without this skip, only_difference could read past the reference mode's empty switches.
        if (modes[i].name == reference_mode || modes[j].name == reference_mode) continue;
        // Costs come out grouped by switch in header order, and the mode listed earlier goes
        // first, whichever of the two has the switch on.
        if (only_difference(modes[i], modes[j]) == static_cast<int>(s)) {
          costs.push_back(ModeCost{switches[s], modes[i].name, modes[j].name});
        }
      }
    }
  }
  return costs;
}

ModeTable read_mode_table(const std::string &path) {
  std::vector<TsvLine> lines = read_tsv_file(path, "mode table");
  TableChecker checker(path);
  ModeTable table;
  // Guards lines[0]; the later check catches a table with only a header.
  if (lines.empty()) throw InputError(path + ": the mode table names no mode");
  table.switches = checker.switches(lines[0]);
  for (size_t i = 1; i < lines.size(); i++) {
    table.modes.push_back(checker.mode(lines[i], table.switches));
  }
  if (table.modes.empty()) throw InputError(path + ": the mode table names no mode");
  return table;
}

// For "suite/list.tsv" this gives modes.tsv inside suite; a bare file name has an empty parent and
// gives plain "modes.tsv".
std::string mode_table_beside(const std::string &manifest_path) {
  return (std::filesystem::path(manifest_path).parent_path() / "modes.tsv").string();
}

}  // namespace zel
