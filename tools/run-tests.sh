#!/usr/bin/env bash
# Builds everything and runs every test: the optimised build, the sanitizer build, and every
# program under valgrind's memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
for preset in default asan memcheck; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
