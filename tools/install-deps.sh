#!/usr/bin/env bash
# Installs the Debian packages the suite builds and tests with, when any of them is missing.
set -euo pipefail
packages=(g++ clang libclang-rt-14-dev binutils cmake ninja-build libgtest-dev libbenchmark-dev
          valgrind strace libxml2-utils python3 chromium)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
