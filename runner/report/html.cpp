/*
 * Turns a report document into one HTML page by joining strings. document_page walks the sections:
 * blocks_html renders a section's blocks, section wraps them under the heading or drops them when
 * they gave no text, and page adds the head and the styles. Plain text is escaped where it enters
 * the markup, while arguments that already hold HTML or SVG go in untouched, so callers must
 * neither escape text beforehand nor pass raw text as a body or content.
 */
#include "html.h"

#include "text.h"

namespace zel::html {
namespace {

// Print keeps sections whole where it can and charts within the page's width.
const char *const style = R"(
body { font-family: system-ui, sans-serif; font-size: 14px; color: #222; margin: 16px auto;
       max-width: 1240px; padding: 0 12px; }
h1 { font-size: 22px; margin-bottom: 4px; }
h2 { font-size: 17px; margin: 24px 0 8px; border-bottom: 1px solid #ccc; }
h3 { font-size: 14px; margin: 12px 0 4px; }
table { border-collapse: collapse; margin: 4px 0 12px; }
th, td { padding: 3px 10px; border-bottom: 1px solid #e4e4e4; text-align: right; }
th:first-child, td:first-child { text-align: left; }
th { background: #f2f2f2; }
.note { color: #555; }
svg { max-width: 100%; height: auto; }
.charts { display: flex; flex-wrap: wrap; gap: 8px 16px; }
.chart { width: 600px; break-inside: avoid; }
@media print {
  body { max-width: none; margin: 0; font-size: 11px; }
  section, table, .chart { break-inside: avoid; }
}
)";

}  // namespace

std::string page(const std::string &title, const std::string &body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         text::xml_escaped(title) + "</title>\n<style>" + style + tone_style() +
         "</style>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

std::string table(const std::vector<report::Row> &rows) {
  if (rows.empty()) return "";
  std::string out = "<table>\n";
  for (size_t r = 0; r < rows.size(); r++) {
    const char *tag = r == 0 ? "th" : "td";
    out += "<tr>";
    for (const report::Cell &cell : rows[r]) {
      // A null class name leaves the cell without a class attribute.
      const char *tone = css_class(cell.tone);
      out += std::string("<") + tag + (tone ? std::string(" class=\"") + tone + "\"" : "") + ">" +
             text::xml_escaped(cell.text) + "</" + tag + ">";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

std::string section(const std::string &heading, const std::string &content) {
  if (content.empty()) return "";
  return "<section>\n<h2>" + text::xml_escaped(heading) + "</h2>\n" + content + "</section>\n";
}

std::string list(const std::vector<std::string> &lines) {
  if (lines.empty()) return "";
  std::string out = "<ul>\n";
  for (const std::string &line : lines) out += "<li>" + text::xml_escaped(line) + "</li>\n";
  return out + "</ul>\n";
}

std::string inline_svg(const std::string &svg) {
  if (svg.rfind("<?xml", 0) != 0) return svg;
  size_t end = svg.find("?>");
  // The offset of 2 steps over the closing mark itself, and the newlines after it go too. A
  // declaration that is never closed leaves the text unchanged.
  return end == std::string::npos ? svg : svg.substr(svg.find_first_not_of("\n", end + 2));
}

namespace {

std::string block_html(const report::Block &block) {
  if (auto *table = std::get_if<report::Table>(&block)) return html::table(table->rows);
  if (auto *items = std::get_if<report::List>(&block)) return html::list(items->items);
  if (auto *chart = std::get_if<report::Chart>(&block)) return html::inline_svg(chart->svg);
  std::string text;
  // Lines is taken to be the only kind left, so a new kind of block needs its own branch above, or
  // std::get throws.
  for (const std::string &line : std::get<report::Lines>(block).lines) {
    // The first line opens the paragraph and later ones follow a break, so two lines make one
    // paragraph.
    text += (text.empty() ? "<p>" : "<br>\n") + text::xml_escaped(line);
  }
  return text + "</p>\n";
}

// The blocks in order, each run of two or more charts in one row.
std::string blocks_html(const std::vector<report::Block> &blocks) {
  // Charts wait here until another kind of block, or the end, closes their row. For chart, chart,
  // table, chart, the first two share a wrapper and the last goes out without one.
  std::string out, charts;
  size_t charts_in_row = 0;
  auto end_row = [&] {
    out += charts_in_row > 1 ? "<div class=\"charts\">\n" + charts + "</div>\n" : charts;
    charts.clear();
    charts_in_row = 0;
  };
  for (const report::Block &block : blocks) {
    if (std::holds_alternative<report::Chart>(block)) {
      charts += block_html(block);
      charts_in_row++;
      continue;
    }
    // Waiting charts go out first to keep their place before this block; with none waiting this
    // adds nothing.
    end_row();
    out += block_html(block);
  }
  // Charts that end the list have no later block to flush them.
  end_row();
  return out;
}

}  // namespace

std::string document_page(const report::Document &document) {
  std::string body = "<h1>" + text::xml_escaped(document.title) + "</h1>\n";
  for (const report::Section &each : document.sections) {
    body += section(each.heading, blocks_html(each.blocks));
  }
  return page(document.title, body);
}

}  // namespace zel::html
