#!/usr/bin/env bash
# Builds the programs and the runner (the suite preset's one CMake target, in build/) and runs the
# suite with the runner's defaults; extra arguments go to the runner. With --metric instructions it
# builds the runner and the counted programs' own build tree (build-counted) instead, and the
# results go to build-counted/results unless --output says where, so a counted run never
# replaces the timed results in build/results.
set -euo pipefail
cd "$(dirname "$0")/.."
# The runner takes the last --metric given, and so does this.
counted=false output=false previous=""
for arg in "$@"; do
  if [[ "$arg" == --metric=* ]]; then
    [[ "$arg" == "--metric=instructions" ]] && counted=true || counted=false
  elif [[ "$previous" == "--metric" ]]; then
    [[ "$arg" == "instructions" ]] && counted=true || counted=false
  fi
  [[ "$arg" == "--output" || "$arg" == --output=* ]] && output=true
  previous="$arg"
done
if $counted; then
  tools/install-deps.sh suite counted
  tools/build-suite.sh --target zelbench
  # A counted tree configured without line tables (ZEL_LINE_TABLES) is configured again with them.
  grep -qs '^ZEL_LINE_TABLES:BOOL=ON$' build-counted/CMakeCache.txt || cmake --preset counted >/dev/null
  cmake --build --preset counted
  $output || set -- "$@" --output build-counted/results
else
  tools/install-deps.sh suite
  tools/build-suite.sh
fi
exec build/zelbench "$@"
