/*
 * Maps verdicts to tones, and tones to their terminal, style sheet and page colours. The lookups
 * and the generated style rules read one table, so a colour changed there changes for all of them.
 */
#include "tone.h"

#include <string>

namespace zel {
namespace {

struct ToneLook {
  Tone tone;
  const char *ansi, *css_class, *hex;
};

// A null entry means the tone has no terminal colour or class of its own; neutral still has a hex
// colour.
constexpr ToneLook looks[] = {
    {Tone::neutral, nullptr, nullptr, "#555555"},
    {Tone::better, "\033[32m", "better", "#1e8449"},
    {Tone::worse, "\033[31m", "worse", "#b03a2e"},
    {Tone::inconclusive, "\033[33m", "inconclusive", "#9a6308"},
};

const ToneLook &look(Tone tone) {
  for (const ToneLook &each : looks) {
    if (each.tone == tone) return each;
  }
  // A tone without a row falls back to neutral, the first entry, which therefore has to stay
  // first.
  return looks[0];
}

}  // namespace

Tone tone_of(stats::Verdict verdict) {
  if (verdict == stats::Verdict::faster) return Tone::better;
  if (verdict == stats::Verdict::slower) return Tone::worse;
  if (verdict == stats::Verdict::inconclusive) return Tone::inconclusive;
  return Tone::neutral;
}

const char *ansi_colour(Tone tone) {
  return look(tone).ansi;
}

const char *css_class(Tone tone) {
  return look(tone).css_class;
}

const char *hex_colour(Tone tone) {
  return look(tone).hex;
}

std::string tone_style() {
  std::string style;
  for (const ToneLook &each : looks) {
    // Neutral has no class, so it gets no rule.
    if (!each.css_class) continue;
    style += std::string(".") + each.css_class + " { color: " + each.hex + ";" +
             (each.tone == Tone::inconclusive ? "" : " font-weight: 600;") + " }\n";
  }
  return style;
}

}  // namespace zel
