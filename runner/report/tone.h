// How a figure reads against its verdict, for the reports to colour: better, worse, inconclusive,
// or neutral. Each way of showing a tone (terminal, style sheet, chart) maps it here, once.
#pragma once

#include <string>

#include "stats.h"

namespace zel {

enum class Tone { neutral, better, worse, inconclusive };

// Faster is better, slower worse; the same is neutral.
Tone tone_of(stats::Verdict verdict);

// The terminal's colour sequence for the tone; nullptr for neutral, which stays uncoloured.
const char *ansi_colour(Tone tone);
constexpr const char *ansi_reset = "\033[0m";
// The style sheet's class for the tone ("worse"); nullptr for neutral.
const char *css_class(Tone tone);
// The tone's colour in pages and charts, "#b03a2e".
const char *hex_colour(Tone tone);
// The style sheet's rules for every class of css_class.
std::string tone_style();

}  // namespace zel
