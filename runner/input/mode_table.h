// The mode table: the build modes in reporting order and what each switches (the collected
// runtime, bounds checks, folding, ...), one line per mode under a header line that names the
// switches. The reference mode, the other toolchain's programs, switches nothing: it is what the
// builds are measured against. Two translated modes that differ in one switch only give a mode
// cost, the earlier line's mode over the later one's.
#pragma once

#include <string>
#include <vector>

namespace zel {

// The name the table, the manifest and the ratios give the reference mode.
inline constexpr const char *reference_mode = "reference";

struct Mode {
  std::string name;
  std::vector<bool> switches;  // one per switch of the table; empty for the reference
};

// What one switch costs between two modes: numerator and denominator differ in it alone.
struct ModeCost {
  std::string name;  // the switch
  std::string numerator;
  std::string denominator;
};

// "collector (collected / uncollected)"
std::string cost_title(const ModeCost &cost);

struct ModeTable {
  std::vector<std::string> switches;  // in column order
  std::vector<Mode> modes;            // in reporting order

  bool has(const std::string &mode) const;
  // The modes' names, "a, b or c".
  std::string names() const;
  // Per switch in column order, every pair of translated modes that differ in it alone.
  std::vector<ModeCost> costs() const;
};

// Reads the table at path. Throws InputError naming the file and line for a byte-order
// mark, a first line other than "mode" and the switch names, a line whose number of fields is not
// the header's, a mode name that is not letters, digits, '-' and '_', a mode named twice, a cell
// other than yes or no, and a reference line with anything but '-'; naming the file when it
// cannot be read or holds no mode.
ModeTable read_mode_table(const std::string &path);

// Where a manifest's mode table is: modes.tsv in the manifest's folder.
std::string mode_table_beside(const std::string &manifest_path);

}  // namespace zel
