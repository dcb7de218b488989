// An enum's spellings in one table: each value's name in the reports and results.json, and its
// word in runs.csv, one word so a row never needs quoting. A table lists every value of its enum
// once, in the enum's order, and its header proves that at compile time:
//
//   static_assert(covers_enum(metric_words));
//
// which holds only when the table has one entry per value before the enum's last member,
// `enumerator_count`, each at the place of its value. That member is no value of its own: it
// only counts the others, so an enum that gains a value fails to build until its table has it.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zel {

template <typename Enum>
struct EnumWords {
  Enum value;
  const char *name;
  const char *word;
};

template <typename Enum, std::size_t size>
constexpr bool covers_enum(const EnumWords<Enum> (&table)[size]) {
  if (size != static_cast<std::size_t>(Enum::enumerator_count)) return false;
  for (std::size_t i = 0; i < size; i++) {
    if (table[i].value != static_cast<Enum>(i)) return false;
  }
  return true;
}

// The value's entry. A value outside the enum (a cast, or enumerator_count) has none: that is a
// fault of the runner, and throws std::logic_error.
template <typename Enum, std::size_t size>
const EnumWords<Enum> &words_in(const EnumWords<Enum> (&table)[size], Enum value) {
  auto index = static_cast<std::size_t>(value);
  if (index >= size) {
    throw std::logic_error("no words for the value " + std::to_string(index) + " of an enum");
  }
  return table[index];
}

// The value of that name, or nothing.
template <typename Enum, std::size_t size>
std::optional<Enum> value_named(const EnumWords<Enum> (&table)[size], std::string_view name) {
  for (const EnumWords<Enum> &words : table) {
    if (name == words.name) return words.value;
  }
  return std::nullopt;
}

// The value of that word (runs.csv's spelling), or nothing.
template <typename Enum, std::size_t size>
std::optional<Enum> value_worded(const EnumWords<Enum> (&table)[size], std::string_view word) {
  for (const EnumWords<Enum> &words : table) {
    if (word == words.word) return words.value;
  }
  return std::nullopt;
}

// Every name in the table's order, separated: "time|instructions".
template <typename Enum, std::size_t size>
std::string names_in(const EnumWords<Enum> (&table)[size], std::string_view separator) {
  std::string names;
  for (const EnumWords<Enum> &words : table) {
    if (!names.empty()) names += separator;
    names += words.name;
  }
  return names;
}

}  // namespace zel
