// The fast level a real run of a recording would have learned from the earlier runs on its machine,
// as the studies give it to the judge of each recording they replay.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "judge.h"
#include "machine_state.h"
#include "runs_file.h"

namespace zel {

// The lowest own level (of the current side, as a run with a second build keeps it) of the last
// learned_rows recordings of its host type and probe made before it; none where its time or probe
// is unknown. A study's Recording has the text fields host, recorded ("-" when unknown, else a
// UTC time that sorts as text) and probe ("none" for runs without one), and its runs.
template <class Recording>
LearnedLevel learned_before(const Recording &recording, const std::vector<Recording> &recordings,
                            const JudgeRules &rules) {
  if (recording.recorded == "-" || recording.probe == "none") return {};
  std::vector<const Recording *> earlier;
  for (const Recording &other : recordings) {
    if (other.host == recording.host && other.probe == recording.probe && other.recorded != "-" &&
        other.recorded < recording.recorded) {
      earlier.push_back(&other);
    }
  }
  std::sort(earlier.begin(), earlier.end(),
            [](const Recording *a, const Recording *b) { return a->recorded > b->recorded; });
  if (earlier.size() > rules.learned_rows) earlier.resize(rules.learned_rows);
  LearnedLevel learned;
  for (const Recording *other : earlier) {
    double level = Judge(Metric::time, {}, rules).state_of(current_side(other->runs)).own_level_s;
    if (!std::isfinite(level)) continue;
    learned.level_s = learned.runs ? std::min(learned.level_s, level) : level;
    learned.runs++;
  }
  return learned;
}

}  // namespace zel
