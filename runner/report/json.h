// Writing JSON text: strings, numbers, objects and arrays of values already written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::json {

// A JSON string. Well-formed UTF-8 passes through, each byte of an ill-formed sequence becomes
// U+FFFD and control characters are escaped, so no text makes the file invalid.
std::string quoted(const std::string &text);
// Numbers; null for a non-finite value or an absent one.
std::string number(double value);
std::string number(long value);
std::string number(int value);
std::string number(const std::optional<std::uint64_t> &value);
std::string number(const std::optional<double> &value);

using Members = std::vector<std::pair<std::string, std::string>>;
// An object from key and already-encoded value pairs.
std::string object(const Members &members);

template <typename T>
std::string array(const std::vector<T> &items, const std::function<std::string(const T &)> &encode,
                  const std::string &separator = ", ") {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) out += (i ? separator : "") + encode(items[i]);
  return out + "]";
}

std::string numbers(const std::vector<double> &values);
std::string strings(const std::vector<std::string> &values);

}  // namespace zel::json
