/*
 * Reads the program list line by line and stops with an exception at the first line that breaks a
 * rule. A single checker sees all lines of a file, because finding a repeated name needs the names
 * seen before. The warnings are a separate pass over the finished list: a workload without a
 * reference is allowed, only reported.
 */
#include "manifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "text.h"

namespace zel {
namespace {

// The name becomes a path under the executables' folder and a field of the runs CSV, so it is
// kept to characters that are safe in both.
bool plain_file_name(const std::string &name) {
  // With '/' not among the allowed characters and a leading '.' refused, a name can be neither a
  // longer path nor "..". An empty name must be caught before name[0] is looked at.
  if (name.empty() || name[0] == '.' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) ||
           c == '-' || c == '_' || c == '.';
  });
}

bool known_mode(const std::string &mode) {
  return std::find(known_modes().begin(), known_modes().end(), mode) != known_modes().end();
}

// Holds the path by reference, so the string must outlive the checker, and maps each program name
// to its first line.
class LineChecker {
 public:
  explicit LineChecker(const std::string &path) : path_(path) {}

  Program program(const std::string &line, int number) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    // fail does not return, so the four indexed reads below happen only when all four fields
    // exist.
    if (fields.size() != 4) fail(number, "expected 4 tab-separated fields");
    Program program{fields[0], fields[1], fields[2], fields[3]};
    if (!plain_file_name(program.name)) {
      fail(number, "program name '" + text::c_escaped(program.name) +
                       "' is not a plain file name (letters, digits, '-', '_' and '.', not "
                       "starting with '.' or '-')");
    }
    // Comes after the plain-name check, so the message can show the name unescaped. A failed
    // emplace keeps the old entry, which supplies the line of the first use.
    if (auto [seen, added] = first_lines_.emplace(program.name, number); !added) {
      fail(number, "program name '" + program.name + "' is already used on line " +
                       std::to_string(seen->second));
    }
    if (!known_mode(program.mode)) {
      fail(number, "unknown mode '" + text::c_escaped(program.mode) +
                       "' (collected, folded, unchecked, uncollected or reference)");
    }
    return program;
  }

  [[noreturn]] void fail(int number, const std::string &problem) const {
    throw std::runtime_error(path_ + ":" + std::to_string(number) + ": " + problem);
  }

 private:
  const std::string &path_;
  std::map<std::string, int> first_lines_;
};

}  // namespace

// The list is built on the first call and shared by reference afterwards, so the iterators
// known_mode takes from separate calls belong to one vector.
const std::vector<std::string> &known_modes() {
  static const std::vector<std::string> modes{"collected", "folded", "unchecked", "uncollected",
                                              "reference"};
  return modes;
}

std::vector<Program> read_manifest(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read manifest " + path);
  LineChecker checker(path);
  std::vector<Program> programs;
  std::string line;
  // Blank and comment lines advance number too, which keeps error messages in step with the file.
  for (int number = 1; std::getline(in, line); number++) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
      checker.fail(number, "starts with a byte-order mark; save it as UTF-8 without one");
    }
    // Removed before the blank test, and before the last field is split off, or the CR would end
    // up in expected.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    programs.push_back(checker.program(line, number));
  }
  if (programs.empty()) throw std::runtime_error(path + ": the manifest names no program");
  return programs;
}

std::vector<std::string> manifest_warnings(const std::string &path,
                                           const std::vector<Program> &programs) {
  std::vector<std::string> warnings;
  for (const Program &program : programs) {
    // A reference program matches itself here, so its workload gives no warning.
    bool referenced = std::any_of(programs.begin(), programs.end(), [&](const Program &other) {
      return other.workload == program.workload && other.mode == "reference";
    });
    std::string warning = path + ": workload '" + text::c_escaped(program.workload) +
                          "' has no reference program, so its builds get no ratio";
    // Duplicates are found by comparing whole messages: three builds of one workload without a
    // reference give one warning, placed by the first of them.
    if (!referenced && std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
      warnings.push_back(warning);
    }
  }
  return warnings;
}

}  // namespace zel
