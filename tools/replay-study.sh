#!/usr/bin/env bash
# Replays the recorded runs (microbench/recordings, and any more recordings named on the command
# line, each listed in microbench/recordings/recordings.tsv) through the scheduler and the judge,
# and prints each design's coverage per recording, per host type and in all. With --synthetic it
# prints the default design's coverage on synthetic recordings whose true values are known; with
# --scores-only it judges the suite scores alone.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target replay_study >/dev/null
if [[ "${1:-}" == --synthetic ]]; then exec build/microbench/replay_study programs.tsv --synthetic; fi
# The recordings of two builds side by side (paired.tsv) are the paired study's, not this one's.
recordings=()
for file in microbench/recordings/*.csv; do
  if ! cut -f1 microbench/recordings/paired.tsv | grep -qxF "$(basename "$file" .csv)"; then
    recordings+=("$file")
  fi
done
judged=()
if [[ "${1:-}" == --scores-only ]]; then judged=(--scores-only); shift; fi
exec build/microbench/replay_study programs.tsv microbench/recordings/recordings.tsv \
  "${judged[@]}" "${recordings[@]}" "$@"
