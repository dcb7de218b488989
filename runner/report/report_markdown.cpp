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
  size_t at = out.find_first_not_of("0123456789");  // after a number: "1." or "1)"
  if (at == 0 || at == std::string::npos) at = 0;
  bool starts_block =
      at == 0 ? !out.empty() && std::string_view("-+=").find(out[0]) != std::string_view::npos
              : out[at] == '.' || out[at] == ')';
  return starts_block ? out.substr(0, at) + '\\' + out.substr(at) : out;
}

std::string table(const std::vector<report::Row> &rows) {
  std::string text;
  for (size_t r = 0; r < rows.size(); r++) {
    std::string line = "|";
    for (const report::Cell &cell : rows[r]) {
      line += ' ';
      line += escaped(cell.text);
      line += " |";
    }
    text += line + "\n";
    if (r == 0) {
      std::string rule = "|";
      for (size_t i = 0; i < rows[r].size(); i++) rule += i == 0 ? " --- |" : " ---: |";
      text += rule + "\n";
    }
  }
  return text;
}

std::string markdown_block(const report::Block &block) {
  std::string text;
  if (auto *t = std::get_if<report::Table>(&block)) text = table(t->rows);
  if (auto *paragraph = std::get_if<report::Lines>(&block)) {
    // A backslash at the end of a line breaks it where a paragraph would run on.
    for (const std::string &line : paragraph->lines) {
      text += (text.empty() ? "" : "\\\n") + escaped_line(line);
    }
    text += "\n";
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
      std::string shown = markdown_block(each);
      if (!shown.empty()) content += "\n" + shown;
    }
    if (!content.empty()) text += "\n## " + escaped(section.heading) + "\n" + content;
  }
  return text;
}

}  // namespace zel
