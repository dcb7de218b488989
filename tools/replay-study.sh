#!/usr/bin/env bash
# Replays the recorded runs (microbench/recordings, and any more recordings named on the command
# line, each listed in microbench/recordings/recordings.tsv) through the scheduler and the judge,
# and prints each design's coverage per recording, per host type and in all. With --synthetic it
# prints the default design's coverage on synthetic recordings whose true values are known.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target replay_study >/dev/null
if [[ "${1:-}" == --synthetic ]]; then exec build/microbench/replay_study programs.tsv --synthetic; fi
exec build/microbench/replay_study programs.tsv microbench/recordings/recordings.tsv \
  microbench/recordings/*.csv "$@"
