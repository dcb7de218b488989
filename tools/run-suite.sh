#!/usr/bin/env bash
# Builds everything and runs the suite with the runner's defaults; extra arguments go to the runner.
# With --metric instructions the counted programs' own build tree (build-counted) is built too.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
previous=""
for arg in "$@"; do
  if [[ "$arg" == "--metric=instructions" ||
        ("$previous" == "--metric" && "$arg" == "instructions") ]]; then
    cmake --preset counted >/dev/null
    cmake --build --preset counted
  fi
  previous="$arg"
done
exec build/zelbench "$@"
