#!/usr/bin/env bash
# Replays the recorded runs (microbench/recordings) through the scheduler and the analysis and
# prints the table of designs; the held-out recordings are reported apart.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target replay_study >/dev/null
held_out=(busy-blocks-4 isolated-blocks-2 quiet-blocks-2 quiet-2 busy-2 builds-2)
tuning=() held=()
for file in microbench/recordings/*.csv; do
  name=$(basename "$file" .csv)
  if [[ " ${held_out[*]} " == *" $name "* ]]; then held+=("$file"); else tuning+=("$file"); fi
done
exec build/microbench/replay_study programs.tsv "${tuning[@]}" --held-out "${held[@]}"
