#!/usr/bin/env bash
# Builds the suite preset's CMake target (the programs and the runner) in the source tree it is
# run from, into its build/; extra arguments go to the build (--target zelbench: the runner alone;
# --target programs: the programs and the libraries they load).
# A build tree configured once is not configured again: its build regenerates itself when the
# CMake files change.
set -euo pipefail
[[ -f build/build.ninja ]] || cmake --preset suite >/dev/null
cmake --build --preset suite "$@"
