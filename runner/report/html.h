// The parts both HTML pages are made of. A page is one self-contained file: its style and its
// charts are inline, nothing is loaded from elsewhere, and it reads the same without scripts.
#pragma once

#include <string>
#include <vector>

#include "report_document.h"

namespace zel::html {

// A whole document with the shared style sheet; the title is text, the body HTML already.
std::string page(const std::string &title, const std::string &body);
// A table whose first row is the header; each cell gets its tone's class.
std::string table(const std::vector<report::Row> &rows);
// A heading and its content; nothing when the content is empty.
std::string section(const std::string &heading, const std::string &content);
// Lines of outside text as a list, escaped; nothing for no lines.
std::string list(const std::vector<std::string> &lines);
// An SVG document made fit to stand inside a page: the XML declaration dropped.
std::string inline_svg(const std::string &svg);
// A document as a whole page: its title, then each section with its blocks; charts that follow
// one another share a row where the page is wide enough.
std::string document_page(const report::Document &document);

}  // namespace zel::html
