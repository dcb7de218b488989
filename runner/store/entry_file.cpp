#include "entry_file.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "environment.h"
#include "machine_state_file.h"
#include "regular_file.h"
#include "text.h"

namespace zel {
namespace {

// An entry.tsv holds a few lines per program.
constexpr size_t entry_file_limit = size_t{1} << 20;

// A number of earlier runs as the file writes it: a whole number, 0 or more; none otherwise.
std::optional<int> earlier_runs_in(const std::string &text) {
  int runs = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), runs);
  if (error != std::errc{} || end != text.data() + text.size() || runs < 0) return std::nullopt;
  return runs;
}

// What a reader found in a line's value, or the line's problem: "WHERE: 'TEXT' is not WHAT".
template <typename Value>
Value read_value(const std::optional<Value> &value, const std::string &text,
                 const std::string &where, const char *what) {
  if (!value) throw std::runtime_error(where + ": " + text::quoted(text) + " is not " + what);
  return *value;
}

// The lines of the sides of a run with a second build: each side's folder, and its commit where it
// lies in a git work tree.
std::string sides_text(const Against &against) {
  std::string text;
  auto line = [&](const char *key, const std::string &value) {
    text += std::string(key) + "\t" + text::one_field(value) + "\n";
  };
  line("current_folder", against.current_folder);
  if (against.current_commit) line("current_commit", *against.current_commit);
  line("against_folder", against.folder);
  if (against.commit) line("against_commit", *against.commit);
  return text;
}

// A commit as the sides' lines write it; none for any other text.
std::optional<std::string> commit_in(const std::string &text) {
  if (!is_short_commit(text)) return std::nullopt;
  return text;
}

// Takes a line of the sides into sides; false when the key is none of theirs.
bool read_side_line(const std::string &key, const std::string &value, const std::string &where,
                    std::optional<EntrySides> &sides) {
  EntrySides read = sides.value_or(EntrySides{});
  if (key == "current_folder") {
    read.current_folder = value;
  } else if (key == "current_commit") {
    read.current_commit = read_value(commit_in(value), value, where, "a commit");
  } else if (key == "against_folder") {
    read.against_folder = value;
  } else if (key == "against_commit") {
    read.against_commit = read_value(commit_in(value), value, where, "a commit");
  } else {
    return false;
  }
  sides = std::move(read);
  return true;
}

// The problem of a line that repeats an earlier one's key or program, which leaves no way to tell
// which of the two holds: "" when the line is the first of its kind.
std::string repeated(const std::vector<std::string> &fields, std::set<std::string> &seen) {
  const bool program = fields[0] == "program" && fields.size() == 4;
  const std::string kind = program ? "program\t" + fields[1] : fields[0];
  if (seen.insert(kind).second) return "";
  if (program) return "program " + text::quoted(fields[1]) + " listed twice";
  return "a second " + text::quoted(fields[0]) + " line";
}

}  // namespace

std::string entry_text(const Results &results, const std::string &host) {
  const Environment &e = results.environment;
  std::string text = "date\t" + text::one_field(e.date) + "\ncommit\t" +
                     text::one_field(e.git_commit) + "\nhost\t" + text::one_field(host) +
                     "\ncpu\t" + text::one_field(e.machine.model_name) + "\nmachine\t" +
                     text::one_field(identity_text(e.machine)) + "\n";
  const StateSummary &state = results.analysis.state;
  if (state.probed) {
    text += "fast_level_s\t" + text::shortest_decimal(state.level_s) + "\nlearned_runs\t" +
            std::to_string(state.learned_runs) + "\n";
  }
  if (results.against) text += sides_text(*results.against);
  for (const SelectedProgram &selected : results.selection) {
    if (!selected.built) continue;
    const Program &p = selected.program;
    text += "program\t" + p.name + "\t" + p.workload + "\t" + p.mode + "\n";
  }
  return text;
}

EntryFile read_entry_file(const std::string &path) {
  EntryFile file;
  std::istringstream in(read_regular_file(path, entry_file_limit, Links::refuse));
  std::string line;
  std::set<std::string> seen;  // the keys and programs of the lines so far
  for (int number = 1; std::getline(in, line); number++) {
    std::vector<std::string> fields = text::split(line, '\t');
    const std::string &key = fields[0];
    std::string where = std::string(entry_file) + ":" + std::to_string(number);
    if (std::string problem = repeated(fields, seen); !problem.empty()) {
      throw std::runtime_error(where + ": " + problem);
    }
    if (key == "program" && fields.size() == 4) {
      file.selection.push_back(
          SelectedProgram{Program{fields[1], fields[2], fields[3], ""}, "", true});
    } else if (fields.size() != 2) {
      throw std::runtime_error(where + ": expected a key and a value");
    } else if (key == "date") {
      file.date = fields[1];
    } else if (key == "commit") {
      file.commit = fields[1];
    } else if (key == "host") {
      file.host = fields[1];
    } else if (key == "cpu") {
      file.cpu = fields[1];
    } else if (key == "machine") {
      file.machine = fields[1];
    } else if (key == "fast_level_s") {
      file.level.level_s = read_value(level_in(fields[1]), fields[1], where, "a level in seconds");
    } else if (key == "learned_runs") {
      file.level.runs =
          read_value(earlier_runs_in(fields[1]), fields[1], where, "a number of earlier runs");
    } else if (!read_side_line(key, fields[1], where, file.sides)) {
      throw std::runtime_error(where + ": unknown key " + text::quoted(key));
    }
  }
  if (file.date.empty() || file.host.empty() || file.selection.empty()) {
    throw std::runtime_error(std::string(entry_file) + " lacks the date, host or programs");
  }
  if (file.level.runs > 0 && std::isnan(file.level.level_s)) {
    throw std::runtime_error(std::string(entry_file) + " has learned_runs but no fast_level_s");
  }
  if (file.sides && (file.sides->current_folder.empty() || file.sides->against_folder.empty())) {
    throw std::runtime_error(std::string(entry_file) + " has a side's line but not both folders");
  }
  return file;
}

}  // namespace zel
