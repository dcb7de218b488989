/*
 * Reads a bounded regular file whole, then splits its text into numbered records.
 */
#include "tsv_file.h"

#include <sstream>
#include <stdexcept>

#include "input_error.h"
#include "regular_file.h"

namespace zel {

std::vector<TsvLine> read_tsv_file(const std::string &path, const std::string &what) {
  std::string contents;
  try {
    contents = read_regular_file(path, tsv_file_limit, Links::follow);
  } catch (const std::runtime_error &error) {
    // Read failures become InputError here, with the table's kind put in front of the message.
    throw InputError(what + ": " + error.what());
  }
  return tsv_lines(contents, path);
}

std::vector<TsvLine> tsv_lines(const std::string &contents, const std::string &path) {
  std::istringstream in(contents);
  std::vector<TsvLine> lines;
  std::string line;
  // Skipped lines are counted too, so number matches the line in the file.
  for (int number = 1; std::getline(in, line); number++) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
      throw InputError(
          line_error(path, number, "starts with a byte-order mark; save it as UTF-8 without one"));
    }
    // The CR goes first, so that a line holding nothing else counts as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    TsvLine record{number, {}};
    std::stringstream row(line);
    // Two tabs in a row give an empty field between them: "a\t\tb" has three fields.
    for (std::string field; std::getline(row, field, '\t');) record.fields.push_back(field);
    lines.push_back(std::move(record));
  }
  return lines;
}

std::string line_error(const std::string &path, int number, const std::string &problem) {
  return path + ":" + std::to_string(number) + ": " + problem;
}

}  // namespace zel
