#include "manifest.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel {

std::vector<Program> read_manifest(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read manifest " + path);
  std::vector<Program> programs;
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() != 4) {
      throw std::runtime_error(path + ":" + std::to_string(number) +
                               ": expected 4 tab-separated fields");
    }
    programs.push_back(Program{fields[0], fields[1], fields[2], fields[3]});
  }
  return programs;
}

}  // namespace zel
