/*
 * Builds JSON from the inside out: values are encoded first, then object and array join the
 * finished pieces. A member's value is therefore inserted as it stands and must be valid JSON
 * already, while its key is quoted here.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

#include "text.h"

namespace zel::json {

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    text::CodePoint point = text::decode_utf8(text, at);
    if (point.value == '"' || point.value == '\\') {
      out += '\\';
      out += static_cast<char>(point.value);
    } else if (point.value < 0) {
      text::append_utf8(out, 0xFFFD);
    } else if (point.value < 0x20 || point.value == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04lx", point.value);
      out += escape;
    } else {
      out.append(text, at, point.length);
    }
    at += point.length;
  }
  return out + "\"";
}

std::string number(double value) {
  return std::isfinite(value) ? text::shortest_decimal(value) : "null";
}

std::string number(long value) {
  return std::to_string(value);
}
std::string number(int value) {
  return std::to_string(value);
}
std::string number(const std::optional<std::uint64_t> &value) {
  return value ? std::to_string(*value) : "null";
}
std::string number(const std::optional<double> &value) {
  // Passes through the double overload, so a present but infinite value is null too.
  return value ? number(*value) : "null";
}

std::string object(const Members &members) {
  std::string out = "{";
  for (size_t i = 0; i < members.size(); i++) {
    out += (i ? ", " : "") + quoted(members[i].first) + ": " + members[i].second;
  }
  return out + "}";
}

std::string numbers(const std::vector<double> &values) {
  return array<double>(values, [](const double &value) { return number(value); });
}

std::string strings(const std::vector<std::string> &values) {
  return array<std::string>(values, quoted);
}

}  // namespace zel::json
