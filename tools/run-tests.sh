#!/usr/bin/env bash
# Builds and runs every test: a minute of fuzzing the reference float writer, then the optimised
# build, the sanitizer build and every program under valgrind's memcheck, each preset building only
# what its tests use (the default preset builds everything, microbenchmarks included). Ends with
# one line per step and its time, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh suite counted tests

steps=()
report() {
  echo
  printf '%s\n' "${steps[@]}"
  printf '%-16s %2d min %02d s\n' total $((SECONDS / 60)) $((SECONDS % 60))
}
trap report EXIT

# step NAME COMMAND...: runs the command and keeps its time, or stops the run when it fails.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  local seconds=$((SECONDS - start)) verdict=passed
  ((status == 0)) || verdict=failed
  steps+=("$(printf '%-9s %-6s %2d min %02d s' "$name" "$verdict" $((seconds / 60)) $((seconds % 60)))")
  return "$status"
}

preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" && ctest --preset "$1"
}

step fuzz tools/fuzz-float.sh 60
for name in default asan memcheck; do
  step "$name" preset "$name"
done
