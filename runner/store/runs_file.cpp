#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "regular_file.h"
#include "runs_file.h"
#include "text.h"

namespace zel {
namespace {

// The runs file's headers, each the one before it with more columns at its end. The writer
// writes the last, every column; the reader takes a file with any of them, each column a file
// lacks read as empty. The shortest, the run itself:
const std::string shortest_header =
    "program,workload,mode,round,position,outcome,code,wall_s,user_s,system_s,peak_kib";
// Then why a run was repeated, cachegrind's count and the processor's counters; each count is
// empty where the run has none.
const std::string counted_header =
    shortest_header + ",repeated,instructions,cycles,retired_instructions";
// Then the state probe's time before the run, empty for a counted run.
const std::string probed_header = counted_header + ",probe_s";
// Then a counted run's parts, "part=count;part=count", in the part table's order; empty for
// others.
const std::string parted_header = probed_header + ",parts";
// Then the CPU the run was pinned to, empty for a run not pinned.
const std::string pinned_header = parted_header + ",cpu";
// Then where it ran: the host's name and the machine's identity, the same in every row.
const std::string located_header = pinned_header + ",host,machine";
// Then the build it came from: current, or against for a second build run beside it.
const std::string header = located_header + ",side";

std::string parts_field(const std::vector<PartCount> &parts) {
  std::string field;
  for (const PartCount &part : parts) {
    field += (field.empty() ? "" : ";") + part.part + "=" + std::to_string(part.instructions);
  }
  return field;
}

std::string count(const std::optional<std::uint64_t> &value) {
  return value ? std::to_string(*value) : "";
}

// A text field as CSV writes it: in quotes, its quotes doubled, when it holds a comma, a quote
// or a line break; otherwise as it is.
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The fields of one record as csv_field wrote them.
std::vector<std::string> csv_fields(const std::string &record) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < record.size(); i++) {
    char c = record[i];
    if (quoted && c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
      fields.back() += c;
      i++;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The next record, which spans lines where a quoted field holds a line break; false at the end.
bool next_record(std::istream &in, std::string &record, int &line_number) {
  if (!std::getline(in, record)) return false;
  line_number++;
  std::string more;
  while (std::count(record.begin(), record.end(), '"') % 2 == 1 && std::getline(in, more)) {
    record += "\n" + more;
    line_number++;
  }
  return true;
}

class RowReader {
 public:
  RowReader(const std::string &path, int line, size_t columns)
      : path_(path), line_(line), columns_(columns) {}

  [[noreturn]] void fail(const std::string &problem) const {
    throw std::runtime_error(path_ + ":" + std::to_string(line_) + ": " + problem);
  }

  template <typename T>
  T parse(const std::string &field, const char *what) const {
    T value{};
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
      fail(std::string("bad ") + what + " " + text::quoted(field));
    }
    return value;
  }

  // The run in the line, and where it ran into origin: the first line's, which the others must
  // repeat.
  RunRecord record(const std::string &line, std::optional<RunsOrigin> &origin) const {
    std::vector<std::string> fields = csv_fields(line);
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
    if (!fields[10].empty()) m.peak_kib = parse<long>(fields[10], "peak memory");
    if (columns_ > 11) {
      record.repeated = value_of(repeat_reason_words, fields[11], "repeat reason");
      m.instructions = optional_count(fields[12], "instructions");
      m.cycles = optional_count(fields[13], "cycles");
      m.retired_instructions = optional_count(fields[14], "retired instructions");
    }
    if (columns_ > 15 && !fields[15].empty()) {
      record.probe_s = parse<double>(fields[15], "probe time");
      if (!(*record.probe_s > 0) || !possible_time(*record.probe_s)) {
        fail("impossible probe time " + text::quoted(fields[15]));
      }
    }
    if (columns_ > 16) m.parts = parts(fields[16]);
    if (columns_ > 17 && !fields[17].empty()) {
      record.cpu = parse<int>(fields[17], "CPU");
      if (*record.cpu < 0) fail("impossible CPU " + text::quoted(fields[17]));
    }
    if (columns_ > 19) {
      RunsOrigin here{fields[18], fields[19]};
      if (!origin) origin = here;
      if (origin->host != here.host || origin->machine != here.machine) {
        fail("a run of another host or machine than the first run's");
      }
    }
    if (columns_ > 20) record.side = value_of(side_words, fields[20], "side");
    if (record.program.empty() || record.round < 0) fail("impossible run");
    // A run that ended well took some time; none took a negative or endless one.
    if (!(m.outcome == Outcome::ok ? m.wall_s > 0 : m.wall_s >= 0) || !possible_time(m.wall_s)) {
      fail("impossible wall time " + text::quoted(fields[7]));
    }
    if (!possible_time(m.user_s)) fail("impossible user time " + text::quoted(fields[8]));
    if (!possible_time(m.system_s)) fail("impossible system time " + text::quoted(fields[9]));
    if (m.peak_kib && *m.peak_kib < 0) fail("impossible peak memory " + text::quoted(fields[10]));
    return record;
  }

 private:
  static bool possible_time(double seconds) {
    return std::isfinite(seconds) && !std::signbit(seconds);
  }

  std::vector<PartCount> parts(const std::string &field) const {
    std::vector<PartCount> parts;
    if (field.empty()) return parts;
    for (const std::string &item : text::split(field, ';')) {
      size_t equals = item.rfind('=');
      if (equals == std::string::npos || equals == 0) fail("bad part " + text::quoted(item));
      parts.push_back(
          PartCount{item.substr(0, equals), parse<std::uint64_t>(item.substr(equals + 1), "part")});
    }
    return parts;
  }

  std::optional<std::uint64_t> optional_count(const std::string &field, const char *what) const {
    if (field.empty()) return std::nullopt;
    return parse<std::uint64_t>(field, what);
  }

  // The value a table of words spells as word in the file.
  template <typename Enum, size_t size>
  Enum value_of(const EnumWords<Enum> (&table)[size], const std::string &word,
                const char *what) const {
    if (std::optional<Enum> value = value_worded(table, word)) return *value;
    fail(std::string("unknown ") + what + " " + text::quoted(word));
  }

  const std::string &path_;
  int line_;
  size_t columns_;
};

}  // namespace

RunsOrigin origin_of(const Environment &environment) {
  return {environment.host, identity_text(environment.machine)};
}

std::string runs_csv(const std::vector<SelectedProgram> &selection,
                     const std::vector<RunRecord> &runs, const RunsOrigin &origin) {
  std::map<std::string, const Program *> programs;
  for (const SelectedProgram &selected : selection)
    programs[selected.program.name] = &selected.program;
  const std::string where = "," + csv_field(origin.host) + "," + csv_field(origin.machine);
  std::string csv = header + "\n";
  for (const RunRecord &r : runs) {
    const Program *program = programs.at(r.program);
    const Measurement &m = r.measurement;
    csv += csv_field(r.program) + "," + csv_field(program->workload) + "," +
           csv_field(program->mode) + "," + std::to_string(r.round) + "," +
           std::to_string(r.position) + "," + words_of(m.outcome).word + "," +
           std::to_string(m.code) + "," + text::shortest_decimal(m.wall_s) + "," +
           text::shortest_decimal(m.user_s) + "," + text::shortest_decimal(m.system_s) + "," +
           (m.peak_kib ? std::to_string(*m.peak_kib) : "") + "," + words_of(r.repeated).word + "," +
           count(m.instructions) + "," + count(m.cycles) + "," + count(m.retired_instructions) +
           "," + (r.probe_s ? text::shortest_decimal(*r.probe_s) : "") + "," +
           csv_field(parts_field(m.parts)) + "," + (r.cpu ? std::to_string(*r.cpu) : "") + where +
           "," + words_in(side_words, r.side).word + "\n";
  }
  return csv;
}

std::string results_runs_csv(const Results &results) {
  std::vector<RunRecord> runs = results.runs;
  if (results.against) {
    // The two sides' runs take turns within each round; the file keeps the order they were made
    // in, which the state probe's classification of a run depends on. A repeated run shares its
    // round and position with the run it repeats and follows it.
    runs.insert(runs.end(), results.against->runs.begin(), results.against->runs.end());
    std::stable_sort(runs.begin(), runs.end(), [](const RunRecord &a, const RunRecord &b) {
      return std::tie(a.round, a.position) < std::tie(b.round, b.position);
    });
  }
  return runs_csv(results.selection, runs, origin_of(results.environment));
}

RunsFile read_runs_file(const std::string &path, Links links) {
  std::istringstream in(read_regular_file(path, runs_file_limit, links));
  std::string line;
  if (!std::getline(in, line) ||
      (line != header && line != located_header && line != pinned_header && line != parted_header &&
       line != probed_header && line != counted_header && line != shortest_header)) {
    throw std::runtime_error(path + " is not a runs CSV written by zelbench (unexpected header)");
  }
  size_t columns = csv_fields(line).size();
  RunsFile file;
  std::optional<RunsOrigin> origin;
  for (int number = 1, first = 2; next_record(in, line, number); first = number + 1) {
    file.runs.push_back(RowReader(path, first, columns).record(line, origin));
  }
  if (file.runs.empty()) throw std::runtime_error(path + " holds no runs");
  if (origin) file.origin = *origin;
  return file;
}

std::vector<RunRecord> read_runs_csv(const std::string &path, Links links) {
  return read_runs_file(path, links).runs;
}

std::vector<RunRecord> current_side(std::vector<RunRecord> runs) {
  std::erase_if(runs, [](const RunRecord &run) { return run.side != Side::current; });
  return runs;
}

}  // namespace zel
