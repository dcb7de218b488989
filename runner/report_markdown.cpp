#include "report.h"
#include "report_document.h"
#include "text.h"

namespace zel {
namespace {

// Outside text as Markdown shows it and nothing else: control characters as C escapes, then a
// backslash before every character that could start markup (a table's bar, raw HTML, code,
// emphasis, a link, a heading).
std::string escaped(const std::string &raw) {
  std::string out;
  for (char c : text::controls_escaped(raw)) {
    if (std::string_view("\\`*_[]<>|#~&").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A line of outside text that starts a block of its own: escaped, and what would make it a list
// item, a rule or a heading's underline ("- x", "1. x", "===") escaped too.
std::string escaped_line(const std::string &raw) {
  std::string out = escaped(raw);
  size_t digits = out.find_first_not_of("0123456789");
  if (!out.empty() && std::string_view("-+=").find(out[0]) != std::string_view::npos) {
    out.insert(0, "\\");
  } else if (digits > 0 && digits != std::string::npos &&
             (out[digits] == '.' || out[digits] == ')')) {
    out.insert(digits, "\\");
  }
  return out;
}

std::string table(const std::vector<report::Row> &rows) {
  std::string text;
  for (size_t r = 0; r < rows.size(); r++) {
    std::string line = "|";
    for (const report::Cell &cell : rows[r]) line += " " + escaped(cell.text) + " |";
    text += line + "\n";
    if (r == 0) {
      std::string rule = "|";
      for (size_t i = 0; i < rows[r].size(); i++) rule += i == 0 ? " --- |" : " ---: |";
      text += rule + "\n";
    }
  }
  return text;
}

std::string block(const report::Block &block) {
  std::string text;
  if (auto *t = std::get_if<report::Table>(&block)) text = table(t->rows);
  if (auto *paragraph = std::get_if<report::Lines>(&block)) {
    for (const std::string &line : paragraph->lines) text += escaped_line(line) + "\n";
  }
  if (auto *list = std::get_if<report::List>(&block)) {
    for (const std::string &item : list->items) text += "- " + escaped_line(item) + "\n";
  }
  return text;  // charts are for pages
}

}  // namespace

std::string markdown_report(const Results &results) {
  report::Document document = report::results_document(results);
  std::string text = "# " + escaped(document.title) + "\n";
  for (const report::Section &section : document.sections) {
    std::string content;
    for (const report::Block &each : section.blocks) {
      std::string shown = block(each);
      if (!shown.empty()) content += "\n" + shown;
    }
    if (!content.empty()) text += "\n## " + escaped(section.heading) + "\n" + content;
  }
  return text;
}

}  // namespace zel
