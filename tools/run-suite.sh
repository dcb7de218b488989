#!/usr/bin/env bash
# Builds everything and runs the suite with the runner's defaults; extra arguments go to the runner.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/zelbench "$@"
