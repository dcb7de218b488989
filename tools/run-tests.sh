#!/usr/bin/env bash
# Builds everything and runs every test: a minute of fuzzing the reference float writer, then the
# optimised build, the sanitizer build and every program under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
tools/fuzz-float.sh 60
for preset in default asan memcheck; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
