#!/usr/bin/env bash
# Fuzzes the reference programs' float writer: builds float_text_fuzz with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz preset, build-fuzz/) and runs it for the
# given number of seconds (default 60). Exits non-zero when it finds a fault; the input that
# caused it is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz-float.sh: seconds must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/float-corpus
build-fuzz/float_text_fuzz -max_total_time="$seconds" -max_len=64 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/float-corpus
