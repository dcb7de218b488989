// Which build a program's run comes from: the build under test, or the second build it is run
// against (--against), whose runs only ever enter the paired ratios.
#pragma once

#include "enum_words.h"

namespace zel {

enum class Side { current, against, enumerator_count };

// Every side's spellings, the only place they are written.
inline constexpr EnumWords<Side> side_words[] = {
    {Side::current, "current", "current"},
    {Side::against, "against", "against"},
};
static_assert(covers_enum(side_words));

inline const char *side_name(Side side) {
  return words_in(side_words, side).name;
}

}  // namespace zel
