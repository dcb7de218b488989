#!/usr/bin/env bash
# Fuzzes the reference programs' float writer: builds tests/float/float_text_fuzz.cpp with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ and runs it for the
# given number of seconds (default 60). Exits non-zero when it finds a fault; the input that
# caused it is left in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz-float.sh: seconds must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
mkdir -p build-fuzz/float-corpus
clang++ -std=c++20 -O2 -g -Wall -Wextra -UNDEBUG -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -Ibench/reference -Itests \
  bench/reference/ref_float.cpp tests/float/float_check.cpp tests/float/float_text_fuzz.cpp \
  -o build-fuzz/float_text_fuzz
build-fuzz/float_text_fuzz -max_total_time="$seconds" -max_len=64 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/float-corpus
