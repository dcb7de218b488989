/*
 * Reads the manifest, tab-separated lines of four fields, into Program records and throws
 * InputError on the first problem it finds. read_manifest passes each line to one LineChecker,
 * whose memory of earlier names lets it find duplicates across the whole manifest. The other two
 * functions work on the finished list: one collects the workloads, the other returns warnings for
 * a gap that is not treated as an error.
 */
#include "manifest.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "input_error.h"
#include "text.h"
#include "tsv_file.h"

namespace zel {
namespace {

// The name becomes a path under the executables' folder, and it and the workload become fields
// of the runs CSV, cells of every report and filter terms, so both are kept to characters that
// are safe in all of them.
bool plain_file_name(const std::string &name) {
  // all_of is true for an empty string, so emptiness needs its own test. Refusing a leading dot
  // also rules out "." and "..".
  if (name.empty() || name[0] == '.' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // isalnum is undefined for negative char values, hence the cast; the 0x80 limit refuses
    // letters that only a locale would accept.
    return (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) ||
           c == '-' || c == '_' || c == '.';
  });
}

class LineChecker {
 public:
  LineChecker(const std::string &path, const ModeTable &modes) : path_(path), modes_(modes) {}

  Program program(const std::vector<std::string> &fields, int number) {
    if (fields.size() != 4) fail(number, "expected 4 tab-separated fields");
    Program program{fields[0], fields[1], fields[2], fields[3]};
    if (!plain_file_name(program.name)) {
      fail(number, "program name '" + text::c_escaped(program.name) +
                       "' is not a plain file name (letters, digits, '-', '_' and '.', not "
                       "starting with '.' or '-')");
    }
    if (!plain_file_name(program.workload)) {
      fail(number, "workload '" + text::c_escaped(program.workload) +
                       "' is not a plain name (letters, digits, '-', '_' and '.', not starting "
                       "with '.' or '-')");
    }
    // emplace leaves an existing element alone, so seen gives the line of the first use. The name
    // has passed plain_file_name by now, so this message can print it unescaped.
    if (auto [seen, added] = first_lines_.emplace(program.name, number); !added) {
      fail(number, "program name '" + program.name + "' is already used on line " +
                       std::to_string(seen->second));
    }
    if (!modes_.has(program.mode)) {
      fail(number, "unknown mode '" + text::c_escaped(program.mode) + "' (" + modes_.names() + ")");
    }
    return program;
  }

  [[noreturn]] void fail(int number, const std::string &problem) const {
    throw InputError(line_error(path_, number, problem));
  }

 private:
  // Held by reference, so the path and the mode table must outlive the checker.
  const std::string &path_;
  const ModeTable &modes_;
  std::map<std::string, int> first_lines_;
};

}  // namespace

std::vector<Program> read_manifest(const std::string &path, const ModeTable &modes) {
  LineChecker checker(path, modes);
  std::vector<Program> programs;
  for (const TsvLine &line : read_tsv_file(path, "manifest")) {
    programs.push_back(checker.program(line.fields, line.number));
  }
  if (programs.empty()) throw InputError(path + ": the manifest names no program");
  return programs;
}

std::vector<std::string> workloads_of(const std::vector<Program> &programs) {
  std::vector<std::string> workloads;
  for (const Program &program : programs) {
    if (std::find(workloads.begin(), workloads.end(), program.workload) == workloads.end()) {
      workloads.push_back(program.workload);
    }
  }
  return workloads;
}

std::vector<std::string> manifest_warnings(const std::string &path,
                                           const std::vector<Program> &programs) {
  std::vector<std::string> warnings;
  for (const Program &program : programs) {
    // The whole list is searched, so a reference program may come after the others. Equal texts
    // are dropped below, leaving one warning per workload.
    bool referenced = std::any_of(programs.begin(), programs.end(), [&](const Program &other) {
      return other.workload == program.workload && other.mode == reference_mode;
    });
    std::string warning = path + ": workload '" + text::c_escaped(program.workload) +
                          "' has no reference program, so its builds get no ratio";
    if (!referenced && std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
      warnings.push_back(warning);
    }
  }
  return warnings;
}

}  // namespace zel
