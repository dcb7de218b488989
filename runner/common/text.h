// Text from outside the runner (program output, manifest fields) made safe for each place it is
// shown: a terminal or Markdown file, JSON, XML; and numbers as the files write them.
#pragma once

#include <string>
#include <vector>

namespace zel::text {

// The code point a UTF-8 sequence at text[at] encodes, or -1 when the byte there does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included); length
// is the sequence's length in bytes, 1 for an ill-formed one.
struct CodePoint {
  long value = -1;
  size_t length = 1;
};
CodePoint decode_utf8(const std::string &text, size_t at);

void append_utf8(std::string &out, long code_point);

// The text with control characters, backslashes and double quotes written as C escapes (\n, \r,
// \t, \\, \", \x1b) and every byte of ill-formed UTF-8 as \xNN; well-formed UTF-8 stays as it is.
std::string c_escaped(const std::string &text);

// The text with control characters and ill-formed UTF-8 written as c_escaped writes them, the
// rest as it is: outside text made safe to print on a terminal.
std::string controls_escaped(const std::string &text);

// A file's field quoted in a problem's line: its first 60 bytes or so (whole UTF-8 sequences),
// "..." after them where more follows, in single quotes and with controls escaped as
// controls_escaped writes them, so that no field of any length breaks or lengthens the line.
std::string quoted(const std::string &field);

// The text with every control character (tab and line break among them) written as a space: a
// value that stays one field of one line of a TSV file.
std::string one_field(const std::string &text);

// Text for an XML or HTML element or attribute: markup characters escaped; control characters,
// ill-formed UTF-8 and the code points XML forbids replaced by U+FFFD.
std::string xml_escaped(const std::string &raw);

// The shortest decimal text that reads back as exactly this double ("0.123456789", "1e-07",
// "1200000"): the results files keep every time as it was measured, and a time the clock gave in
// nanoseconds prints no more digits than it has.
std::string shortest_decimal(double value);

// The fields of a line between separators: "a,,b" gives "a", "" and "b"; "" gives one empty field.
std::vector<std::string> split(const std::string &line, char separator);

}  // namespace zel::text
