/*
 * Turns untrusted bytes into text fit for terminals, JSON, XML and TSV, and formats and splits
 * fields. The escapers walk their input by decode_utf8, advancing by the length it returns; that
 * length is at least 1 even for a bad byte, so each loop ends. An ill-formed byte comes back as
 * value -1, which falls below 0x20 and so takes the same path as a control character. No state is
 * kept between calls.
 */
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace zel::text {
namespace {

bool continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The sequence's length and the bits its lead byte carries, or length 0 for a byte that cannot
// lead one.
struct Lead {
  size_t length;
  long bits;
  long smallest;  // below this the sequence is an overlong form
};

Lead lead(unsigned char byte) {
  if (byte < 0x80) return {1, byte, 0};
  if ((byte & 0xE0) == 0xC0) return {2, byte & 0x1Fl, 0x80};
  if ((byte & 0xF0) == 0xE0) return {3, byte & 0x0Fl, 0x800};
  if ((byte & 0xF8) == 0xF0) return {4, byte & 0x07l, 0x10000};
  return {0, 0, 0};
}

void append_hex_byte(std::string &out, unsigned char byte) {
  // Four characters such as \x1b and the terminating null fill this exactly.
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  out += escape;
}

}  // namespace

CodePoint decode_utf8(const std::string &text, size_t at) {
  Lead first = lead(static_cast<unsigned char>(text[at]));
  // A sequence cut off by the end of the text is ill-formed, and this check keeps the loop below
  // within bounds.
  if (first.length == 0 || at + first.length > text.size()) return {};
  long value = first.bits;
  for (size_t i = 1; i < first.length; i++) {
    unsigned char byte = static_cast<unsigned char>(text[at + i]);
    if (!continuation(byte)) return {};
    // Each continuation byte adds six bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
    value = value << 6 | (byte & 0x3F);
  }
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is refused; F4 90 80 80 gives
  // 0x110000, past the last code point.
  if (value < first.smallest || surrogate || value > 0x10FFFF) return {};
  return {value, first.length};
}

// Does not check its argument: a negative value, a surrogate or one past U+10FFFF would yield
// bytes that decode_utf8 refuses.
void append_utf8(std::string &out, long code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | code_point >> 6);
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | code_point >> 12);
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code_point >> 18);
    out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

namespace {

std::string escaped(const std::string &text, bool quotes) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    CodePoint point = decode_utf8(text, at);
    bool control =
        point.value < 0x20 || point.value == 0x7F || (point.value >= 0x80 && point.value < 0xA0);
    if (point.value == '\n') {
      out += "\\n";
    } else if (point.value == '\r') {
      out += "\\r";
    } else if (point.value == '\t') {
      out += "\\t";
    } else if (quotes && (point.value == '\\' || point.value == '"')) {
      out += '\\';
      out += static_cast<char>(point.value);
    } else if (control) {
      // Escapes bytes, not the code point: U+0085 becomes \xc2\x85.
      for (size_t i = 0; i < point.length; i++) {
        append_hex_byte(out, static_cast<unsigned char>(text[at + i]));
      }
    } else {
      out.append(text, at, point.length);
    }
    at += point.length;
  }
  return out;
}

}  // namespace

std::string c_escaped(const std::string &text) {
  return escaped(text, true);
}

std::string controls_escaped(const std::string &text) {
  return escaped(text, false);
}

std::string quoted(const std::string &field) {
  constexpr size_t shown = 60;
  size_t end = 0;
  while (end < field.size() && end < shown) end += decode_utf8(field, end).length;
  // The limit is tested only between sequences, so a four-byte one starting at byte 59 is kept
  // whole and ends at 63.
  end = std::min(end, field.size());
  std::string out = "'";
  out += controls_escaped(field.substr(0, end));
  if (end < field.size()) out += "...";
  out += '\'';
  return out;
}

std::string one_field(const std::string &text) {
  std::string out = text;
  for (char &c : out) {
    // Without the cast, a signed char would make UTF-8 bytes negative and blank them.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return out;
}

std::string xml_escaped(const std::string &raw) {
  std::string out;
  for (size_t at = 0; at < raw.size();) {
    text::CodePoint point = decode_utf8(raw, at);
    bool allowed = point.value >= 0x20 && !(point.value >= 0x7F && point.value < 0xA0) &&
                   point.value != 0xFFFE && point.value != 0xFFFF;
    if (!allowed) {
      // Each ill-formed byte gets its own U+FFFD; tabs and line breaks are replaced too.
      append_utf8(out, 0xFFFD);
      at += point.length;
      continue;
    }
    switch (point.value) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(raw, at, point.length);
    }
    at += point.length;
  }
  return out;
}

std::string shortest_decimal(double value) {
  char text[32];
  // to_chars writes no terminating null, so the string is bounded by the returned pointer.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::vector<std::string> split(const std::string &line, char separator) {
  // Starting with one field keeps back() valid and makes "a," give "a" and "".
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace zel::text
