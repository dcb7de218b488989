/*
 * Turns the state file's text into rows, reduces them to one learned level for a machine, and
 * writes the rows back with a new one at the end. Reading is strict: one bad row fails the whole
 * file. Since new rows go last, position in the file, not the date, decides which rows are the
 * latest. A write starts from the rows its caller passes, without reading the file again.
 */
#include "machine_state_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>

#include "input_error.h"
#include "output_folder.h"
#include "regular_file.h"
#include "text.h"
#include "tsv_file.h"

namespace zel {

std::optional<double> level_in(const std::string &text) {
  double level = NAN;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  // from_chars accepts a leading number and the words "inf" and "nan", so "0.5s" is refused by the
  // end check and "inf" by isfinite.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(level) ||
      level <= 0) {
    return std::nullopt;
  }
  return level;
}

namespace {

const char *const state_header = "date\tmachine\tfast_level_s";
// The largest file read back. The writer keeps what it writes within it.
constexpr size_t state_file_limit = size_t{1} << 20;

MachineStateRow parse_row(const TsvLine &line, const std::string &path) {
  if (line.fields.size() != 3) {
    throw InputError(line_error(path, line.number, "expected a date, a machine and a level"));
  }
  const std::string &level = line.fields[2];
  std::optional<double> level_s = level_in(level);
  if (!level_s) {
    throw InputError(
        line_error(path, line.number, text::quoted(level) + " is not a level in seconds"));
  }
  return MachineStateRow{line.fields[0], line.fields[1], *level_s};
}

std::string row_line(const MachineStateRow &row) {
  return row.date + "\t" + row.machine + "\t" + text::shortest_decimal(row.level_s) + "\n";
}

// The lines of the rows kept, in file order: each machine's last learned_rows, of those the
// latest kept_rows over all machines, and no older row once the file would outgrow what is read
// back, so that machines that come and go (fresh hosts of a CI) cannot fill it.
std::vector<std::string> kept_lines(const std::vector<MachineStateRow> &rows, size_t room) {
  std::vector<std::string> lines;
  std::map<std::string, size_t> seen;
  // Walks from the newest row back, so the limits drop the oldest rows first.
  for (size_t place = rows.size(); place-- > 0 && lines.size() < kept_rows;) {
    if (seen[rows[place].machine]++ >= learned_rows) continue;
    std::string line = row_line(rows[place]);
    // Stops rather than skips, so no older, shorter line is kept in place of a newer one.
    if (line.size() > room) break;
    room -= line.size();
    lines.push_back(std::move(line));
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

}  // namespace

std::vector<MachineStateRow> read_machine_state(const std::string &path) {
  struct stat status;
  // Only a missing file counts as no rows; other lstat failures go on to the read below.
  if (lstat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
  std::vector<TsvLine> lines;
  try {
    lines = tsv_lines(read_regular_file(path, state_file_limit, Links::refuse), path);
  } catch (const InputError &) {
    throw;
  } catch (const std::runtime_error &error) {
    throw InputError(error.what());
  }
  std::vector<MachineStateRow> rows;
  // A file without lines passes as no rows.
  if (!lines.empty() && lines[0].fields != text::split(state_header, '\t')) {
    throw InputError(line_error(path, lines[0].number,
                                "expected the header '" + text::c_escaped(state_header) + "'"));
  }
  for (size_t place = 1; place < lines.size(); place++)
    rows.push_back(parse_row(lines[place], path));
  return rows;
}

LearnedLevel learned_level(const std::vector<MachineStateRow> &rows, const std::string &machine) {
  LearnedLevel learned;
  for (size_t place = rows.size(); place-- > 0 && learned.runs < static_cast<int>(learned_rows);) {
    if (rows[place].machine != machine) continue;
    learned.runs++;
    // The first match must be taken through isnan, as comparing with NaN is false. With levels
    // 0.5, 0.7, 0.6 and learned_rows 2, the result is 0.6 from 2 runs.
    if (std::isnan(learned.level_s) || rows[place].level_s < learned.level_s) {
      learned.level_s = rows[place].level_s;
    }
  }
  return learned;
}

void write_machine_state(const std::string &path, const std::vector<MachineStateRow> &rows,
                         const MachineStateRow &added) {
  std::vector<MachineStateRow> all = rows;
  // A tab or line break inside a field would make a row that parse_row refuses.
  all.push_back(
      MachineStateRow{text::one_field(added.date), text::one_field(added.machine), added.level_s});
  std::string text = std::string(state_header) + "\n";
  // The header's size comes off the room, so header and rows together stay within the read limit.
  for (const std::string &line : kept_lines(all, state_file_limit - text.size())) text += line;
  write_whole_file(path, text);
}

}  // namespace zel
