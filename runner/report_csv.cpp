/*
 * Writes runs as CSV text and reads such a file back into run records. The header line decides how
 * a file is read: its column count goes to a RowReader made for each line, which checks the fields
 * and reports errors with path and line number. Writer and reader share the column order by
 * position, so a new column has to be added to the header, runs_csv and RowReader::record
 * together.
 */
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "report_csv.h"
#include "text.h"

namespace zel {
namespace {

// Files written before runs could be repeated or counted have only these columns; they are read
// as well.
const std::string older_header =
    "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib";
// Then why a run was repeated, cachegrind's count and the processor's counters; each count is
// empty where the run has none.
const std::string header = older_header + ",repeated,instructions,cycles,retired_instructions";

// An absent count becomes an empty field, which optional_count reads back as absent; a count of 0
// is written as "0" and stays distinct.
std::string count(const std::optional<std::uint64_t> &value) {
  return value ? std::to_string(*value) : "";
}

// Parses one line of the file; the line number serves its error messages.
class RowReader {
 public:
  RowReader(const std::string &path, int line, size_t columns)
      : path_(path), line_(line), columns_(columns) {}

  [[noreturn]] void fail(const std::string &problem) const {
    throw std::runtime_error(path_ + ":" + std::to_string(line_) + ": " + problem);
  }

  // Accepts a field only when the whole of it is a number in the range of T: an empty field,
  // "12x", a leading space or an overflowing value ends in fail.
  template <typename T>
  T parse(const std::string &field, const char *what) const {
    T value{};
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
      fail(std::string("bad ") + what + " '" + field + "'");
    }
    return value;
  }

  // Fields 1 and 2, the workload and the mode, are not kept in the record; the program name in
  // field 0 identifies the run.
  RunRecord record(const std::string &line) const {
    std::vector<std::string> fields = text::split(line, ',');
    if (fields.size() != columns_) {
      fail("expected " + std::to_string(columns_) + " comma-separated fields");
    }
    RunRecord record;
    record.program = fields[0];
    record.round = parse<int>(fields[3], "round");
    record.position = parse<int>(fields[4], "position");
    Measurement &m = record.measurement;
    m.outcome = value_of(outcome_words, fields[5], "outcome");
    m.code = parse<int>(fields[6], "code");
    m.wall_s = parse<double>(fields[7], "wall time");
    m.user_s = parse<double>(fields[8], "user time");
    m.system_s = parse<double>(fields[9], "system time");
    m.peak_kib = parse<long>(fields[10], "peak memory");
    // The older layout has 11 columns and ends before these fields, so they keep their defaults.
    if (columns_ > 11) {
      record.repeated = value_of(repeat_reason_words, fields[11], "repeat reason");
      m.instructions = optional_count(fields[12], "instructions");
      m.cycles = optional_count(fields[13], "cycles");
      m.retired_instructions = optional_count(fields[14], "retired instructions");
    }
    // Written as a negated comparison so that a wall time of NaN, which from_chars can parse, is
    // refused too.
    if (record.program.empty() || record.round < 0 || !(m.wall_s >= 0)) fail("impossible run");
    return record;
  }

 private:
  std::optional<std::uint64_t> optional_count(const std::string &field, const char *what) const {
    if (field.empty()) return std::nullopt;
    return parse<std::uint64_t>(field, what);
  }

  // The value a table of words spells as word in the file.
  template <typename Enum, size_t size>
  Enum value_of(const EnumWords<Enum> (&table)[size], const std::string &word,
                const char *what) const {
    for (const EnumWords<Enum> &words : table) {
      if (words.word == word) return words.value;
    }
    // fail does not return, so no value is needed after it.
    fail(std::string("unknown ") + what + " '" + word + "'");
  }

  // Held by reference, so the path has to outlive the reader; read_runs_csv uses each reader as a
  // temporary within one statement.
  const std::string &path_;
  int line_;
  size_t columns_;
};

}  // namespace

// Workload and mode come from the targets, looked up by program name. Fields are written without
// quoting, so names must not contain a comma.
std::string runs_csv(const std::vector<Target> &targets, const std::vector<RunRecord> &runs) {
  std::map<std::string, const Program *> programs;
  // The map points into targets and copies no program; of two targets with the same name, the
  // later one wins.
  for (const Target &target : targets) programs[target.program.name] = &target.program;
  std::string csv = header + "\n";
  for (const RunRecord &r : runs) {
    // Throws std::out_of_range when a run names a program that is not among the targets.
    const Program *program = programs.at(r.program);
    const Measurement &m = r.measurement;
    csv += r.program + "," + program->workload + "," + program->mode + "," +
           std::to_string(r.round) + "," + std::to_string(r.position) + "," +
           words_of(m.outcome).word + "," + std::to_string(m.code) + "," +
           text::shortest_decimal(m.wall_s) + "," + text::shortest_decimal(m.user_s) + "," +
           text::shortest_decimal(m.system_s) + "," + std::to_string(m.peak_kib) + "," +
           words_of(r.repeated).word + "," + count(m.instructions) + "," + count(m.cycles) + "," +
           count(m.retired_instructions) + "\n";
  }
  return csv;
}

std::vector<RunRecord> read_runs_csv(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  if (!std::getline(in, line) || (line != header && line != older_header)) {
    throw std::runtime_error(path + " is not a runs CSV written by zelbench (unexpected header)");
  }
  // Either 11 or 15, as the line equals one of the two known headers.
  size_t columns = text::split(line, ',').size();
  std::vector<RunRecord> runs;
  for (int number = 2; std::getline(in, line); number++) {
    runs.push_back(RowReader(path, number, columns).record(line));
  }
  if (runs.empty()) throw std::runtime_error(path + " holds no runs");
  return runs;
}

}  // namespace zel
