// An enum's spellings in one table: each value's name in the reports and results.json, and its
// word in runs.csv, one word so a row never needs quoting. A table lists every value of its enum.
#pragma once

#include <cstddef>

namespace zel {

template <typename Enum>
struct EnumWords {
  Enum value;
  const char *name;
  const char *word;
};

template <typename Enum, std::size_t size>
const EnumWords<Enum> &words_in(const EnumWords<Enum> (&table)[size], Enum value) {
  for (const EnumWords<Enum> &words : table) {
    if (words.value == value) return words;
  }
  return table[0];
}

}  // namespace zel
